// The manual pages, the shell completions and the example configuration
// against the program itself: every mode and option that `lumencrop --help`
// shows must be documented and completed, and each shell must accept and
// act on its completion file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/mode.h"
#include "config/config.h"
#include "fs/descriptor_io.h"
#include "process/child.h"
#include "support/temp_dir.h"

namespace lumencrop::testing {
namespace {

const std::string SOURCE_DIR = LUMENCROP_SOURCE_DIR;

struct Output {
  int status = -1;
  std::string text;  // standard output and standard error together
};

// Runs `program` with `args` in `dir` (when given) and collects what it
// writes on both streams. The shells keep their own state under the XDG
// directories, so those point into a scratch directory of the run.
Output run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir = "") {
  TempDir state;
  std::vector<std::string> sh_args{"-c", "cd \"${WORK_DIR:-.}\" && exec \"$0\" \"$@\" 2>&1",
                                   program};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  ProgramRun options;
  options.program = "sh";
  options.args = sh_args;
  options.env_overrides = {{"WORK_DIR", dir},
                           {"NO_COLOR", "1"},
                           {"LUMENCROP_LOG", ""},
                           {"LC_ALL", "C"},
                           {"XDG_CONFIG_HOME", state / "config"},
                           {"XDG_DATA_HOME", state / "data"},
                           {"XDG_CACHE_HOME", state / "cache"}};
  options.stdin_mode = Stdio::null;
  options.stdout_mode = Stdio::pipe;
  auto child = Child::spawn(std::move(options));
  if (!child) {
    ADD_FAILURE() << "cannot start " << program;
    return {};
  }
  FileDescriptor out = child->take_stdout();
  Output result;
  if (auto text = read_all(out.get())) result.text = *text;
  auto status = child->wait();
  if (status && status->kind == ExitStatus::Kind::exited) result.status = status->value;
  return result;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string source_file(const std::string& relative) {
  return read_file_or_empty(SOURCE_DIR + "/" + relative);
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Entry {
  std::string name;  // an option name ("-c", "--clipboard-only") or a mode
  std::string help;
};

// What `lumencrop --help` offers.
struct Surface {
  std::vector<Entry> options;  // one entry per name: "-c" and "--clipboard-only"
  std::vector<Entry> modes;
};

// Reads the "Options:" and "Modes:" sections of the help text: in both, a
// line is a name column and, after a run of spaces, its help.
Surface read_help(const std::string& help) {
  Surface surface;
  std::string section;
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] != ' ') {
      section = line;
      continue;
    }
    const std::string body = trim(line);
    const auto gap = body.find("  ");
    const std::string names = body.substr(0, gap);
    const std::string text = gap == std::string::npos ? "" : trim(body.substr(gap));
    if (section == "Options:") {
      // "-o,--output-dir DIR": the names before the value name.
      const std::string forms = names.substr(0, names.find(' '));
      std::size_t from = 0;
      while (from <= forms.size()) {
        std::size_t comma = forms.find(',', from);
        if (comma == std::string::npos) comma = forms.size();
        surface.options.push_back({forms.substr(from, comma - from), text});
        from = comma + 1;
      }
    } else if (section == "Modes:") {
      surface.modes.push_back({names, text});
    }
  }
  return surface;
}

const Surface& program_surface() {
  static const Surface surface = [] {
    const Output help = run_program(LUMENCROP_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0) << help.text;
    return read_help(help.text);
  }();
  return surface;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Whether `token` stands in `text` as a word of its own: "-c" is not found
// inside "--clipboard-only", nor "output" inside "--output-dir".
bool has_token(const std::string& text, const std::string& token) {
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
    const bool open = at == 0 || !is_word_char(text[at - 1]);
    const std::size_t after = at + token.size();
    const bool close = after == text.size() || !is_word_char(text[after]);
    if (open && close) return true;
  }
  return false;
}

TEST(Documentation, HelpTextIsReadAsTheProgramDefinesIt) {
  const Surface& surface = program_surface();
  ASSERT_EQ(surface.modes.size(), MODES.size());
  for (std::size_t i = 0; i < MODES.size(); ++i) {
    EXPECT_EQ(surface.modes[i].name, MODES[i].value);
    EXPECT_EQ(surface.modes[i].help, MODES[i].help);
  }
  std::set<std::string> names;
  for (const Entry& option : surface.options) {
    EXPECT_EQ(option.name.rfind('-', 0), 0u) << option.name;
    EXPECT_FALSE(option.help.empty()) << option.name;
    names.insert(option.name);
  }
  for (const char* known : {"-h", "--help", "-V", "--version", "-o", "--output-dir", "--config"}) {
    EXPECT_TRUE(names.count(known)) << known;
  }
}

// How a document spells an option name.
enum class Spelling { as_typed, fish, bold };

struct Document {
  std::string path;  // relative to the source tree
  Spelling spelling;
  bool shows_help;  // whether the mode and option help texts appear in it
};

void PrintTo(const Document& document, std::ostream* os) {
  *os << document.path;
}

class DocumentedSurface : public ::testing::TestWithParam<Document> {};

std::string spelt(const std::string& name, Spelling spelling) {
  switch (spelling) {
    case Spelling::as_typed:
      return name;
    case Spelling::bold:
      return "*" + name + "*";
    case Spelling::fish:
      return name.rfind("--", 0) == 0 ? "-l " + name.substr(2) : "-s " + name.substr(1);
  }
  return name;
}

TEST_P(DocumentedSurface, NamesEveryModeAndOptionOfTheHelp) {
  const Document& document = GetParam();
  const std::string text = source_file(document.path);
  ASSERT_FALSE(text.empty()) << document.path;
  const Surface& surface = program_surface();
  ASSERT_FALSE(surface.options.empty());
  for (const Entry& option : surface.options) {
    const std::string form = spelt(option.name, document.spelling);
    EXPECT_TRUE(document.spelling == Spelling::bold ? text.find(form) != std::string::npos
                                                    : has_token(text, form))
        << form;
    if (document.shows_help) {
      EXPECT_NE(text.find(option.help), std::string::npos) << option.help;
    }
  }
  for (const Entry& mode : surface.modes) {
    const std::string form =
        document.spelling == Spelling::bold ? "\n*" + mode.name + "*\n" : mode.name;
    EXPECT_TRUE(document.spelling == Spelling::bold ? text.find(form) != std::string::npos
                                                    : has_token(text, form))
        << mode.name;
    if (document.shows_help) {
      EXPECT_NE(text.find(mode.help), std::string::npos) << mode.help;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DocumentedSurface,
    ::testing::Values(Document{"completions/lumencrop.bash", Spelling::as_typed, false},
                      Document{"completions/_lumencrop", Spelling::as_typed, true},
                      Document{"completions/lumencrop.fish", Spelling::fish, true},
                      Document{"doc/lumencrop.1.scd", Spelling::bold, true}));

TEST(Documentation, ConfigurationPageAndExampleNameEveryKey) {
  const std::string page = source_file("doc/lumencrop.5.scd");
  const std::string example = source_file("doc/config.toml.example");
  for (const char* key :
       {"save_dir", "date_format", "notif_timeout", "freeze", "freeze_timeout", "capture_timeout",
        "silent", "cursor", "png_level", "png_encoder", "edit_command", "notification_actions",
        "remember_region", "ocr_languages"}) {
    EXPECT_NE(page.find(std::string("\n*") + key + "* ("), std::string::npos) << key;
    EXPECT_NE(example.find(std::string(key) + " = "), std::string::npos) << key;
  }
}

TEST(Documentation, ReadmeListsEveryOptionAndShowsScriptsAndEditors) {
  const std::string readme = source_file("README.md");
  for (const Entry& option : program_surface().options) {
    EXPECT_TRUE(has_token(readme, "`" + option.name)) << option.name;
  }
  const auto section = readme.find("\n## Scripts and editors\n");
  ASSERT_NE(section, std::string::npos);
  const std::string body = readme.substr(section, readme.find("\n## ", section + 1) - section);
  for (const char* shown : {"--raw |", "--print-path", "--edit", "edit_command = ["}) {
    EXPECT_NE(body.find(shown), std::string::npos) << shown;
  }
}

TEST(Documentation, ExampleConfigurationLoadsAsTheDefaults) {
  TempDir home;
  Environment env;
  env.set("HOME", home.path());
  const Path example = SOURCE_DIR + "/doc/config.toml.example";
  const auto loaded = Config::load(example, env);
  ASSERT_TRUE(loaded) << format_report(loaded.error());
  EXPECT_EQ(*loaded, Config::defaults(env));

  // Each commented key line, once uncommented, is a valid setting.
  const std::string text = read_file_or_empty(example);
  const auto with_line = [&](const std::string& key) -> Result<Config> {
    std::string edited = text;
    const auto at = edited.find("# " + key + " = ");
    if (at == std::string::npos) return fail("no commented " + key + " line");
    write_file(home / "config.toml", edited.erase(at, 2));
    return Config::load(home / "config.toml", env);
  };
  const auto with_dir = with_line("save_dir");
  ASSERT_TRUE(with_dir) << format_report(with_dir.error());
  EXPECT_EQ(with_dir->save_dir, home.path() + "/Pictures/Screenshots");
  const auto with_level = with_line("png_level");
  ASSERT_TRUE(with_level) << format_report(with_level.error());
  EXPECT_EQ(with_level->png_level, 1);
  const auto with_editor = with_line("edit_command");
  ASSERT_TRUE(with_editor) << format_report(with_editor.error());
  EXPECT_EQ(with_editor->edit_command, (std::vector<std::string>{"satty", "--filename"}));
}

TEST(Documentation, ManualPagesRenderWithoutWarnings) {
#ifndef LUMENCROP_MAN_DIR
  GTEST_SKIP() << "scdoc was not found: no manual pages are built";
#else
  if (!on_path("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"lumencrop.1", "lumencrop.5"}) {
    const std::string path = std::string(LUMENCROP_MAN_DIR) + "/" + page;
    ASSERT_TRUE(path_exists(path)) << path;
    const Output rendered = run_program("groff", {"-ww", "-man", "-z", path});
    EXPECT_EQ(rendered.status, 0) << page;
    EXPECT_EQ(rendered.text, "") << page;
  }
#endif
}

TEST(Completion, EveryShellParsesItsCompletionFile) {
  struct Case {
    const char* shell;
    std::vector<std::string> check;  // arguments that parse without running
    const char* file;
  };
  const std::vector<Case> cases = {{"bash", {"-n"}, "completions/lumencrop.bash"},
                                   {"zsh", {"-n"}, "completions/_lumencrop"},
                                   {"fish", {"--no-execute"}, "completions/lumencrop.fish"}};
  int checked = 0;
  for (const Case& c : cases) {
    if (!on_path(c.shell)) continue;
    std::vector<std::string> args = c.check;
    args.push_back(SOURCE_DIR + "/" + c.file);
    const Output parsed = run_program(c.shell, args);
    EXPECT_EQ(parsed.status, 0) << c.shell << ": " << parsed.text;
    EXPECT_EQ(parsed.text, "") << c.shell;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no shell installed";
}

// A directory with two sub-directories and a file, to tell directory
// completion from file completion.
class CompletionInDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir / "shots").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "sky").c_str(), 0755), 0);
    write_file(dir / "settings.toml", "");
    write_file(tools / "hyprctl",
               "#!/bin/sh\n[ \"$*\" = \"-j monitors\" ] && exec cat '" + SOURCE_DIR +
                   "/tests/fixtures/hyprland/monitors.json'\n",
               0755);
  }
  TempDir dir;
  TempDir tools;  // a stand-in hyprctl that answers like the real one
};

// What the bash completion function offers for a command line whose words
// are `words`, the last one being completed; sorted, one per line.
std::string bash_offers(const std::string& dir, const std::vector<std::string>& words,
                        const std::string& tools) {
  std::string script = "PATH=\"" + tools + ":$PATH\"; source \"$0\"; COMP_WORDS=(";
  for (const std::string& word : words) script += " '" + word + "'";
  script +=
      " ); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lumencrop;"
      " printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  return run_program("bash", {"-c", script, SOURCE_DIR + "/completions/lumencrop.bash"}, dir).text;
}

TEST_F(CompletionInDirectory, BashOffersModesOptionsDirectoriesAndFiles) {
  if (!on_path("bash")) GTEST_SKIP() << "bash is not installed";
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  const std::vector<Case> cases = {
      {{"lumencrop", ""}, "active-output\nactive-window\nall-outputs\noutput\nregion\nwindow\n"},
      {{"lumencrop", "act"}, "active-output\nactive-window\n"},
      {{"lumencrop", "al"}, "all-outputs\n"},
      {{"lumencrop", "region", ""}, "\n"},
      {{"lumencrop", "-s", "--f"}, "--filename\n--freeze\n"},
      {{"lumencrop", "region", "-"},
       "--clipboard-only\n--config\n--cursor\n--delay\n--edit\n--filename\n--freeze\n"
       "--geometry\n--help\n--last-region\n--monitor\n--ocr\n--output-dir\n--png-encoder\n"
       "--print-path\n--qr\n--raw\n--silent\n--type\n"
       "--version\n--window-only\n-V\n-c\n-d\n-e\n-f\n-g\n-h\n-m\n-o\n-p\n-s\n-t\n-w\n-z\n"},
      // The monitors come from the running compositor; nested names are
      // not monitors.
      {{"lumencrop", "output", "--monitor", ""}, "HEADLESS-1\nVirtual-1\n"},
      {{"lumencrop", "output", "-m", "=", "V"}, "Virtual-1\n"},
      {{"lumencrop", "-t", "p"}, "png\nppm\n"},
      {{"lumencrop", "-g", ""}, "\n"},
      {{"lumencrop", "--type", "jpeg", "w"}, "window\n"},
      {{"lumencrop", "-o", "s"}, "shots\nsky\n"},
      {{"lumencrop", "--output-dir", "=", ""}, "shots\nsky\n"},
      {{"lumencrop", "--png-encoder", ""}, "grim\nlumencrop\n"},
      {{"lumencrop", "--config", "s"}, "settings.toml\nshots\nsky\n"},
      {{"lumencrop", "--config", "=", "se"}, "settings.toml\n"},
      {{"lumencrop", "-f", ""}, "\n"},
      {{"lumencrop", "--delay", ""}, "\n"},
      {{"lumencrop", "-d", "2", "w"}, "window\n"},
      // An option's value is not the mode.
      {{"lumencrop", "-f", "region", "w"}, "window\n"},
      {{"lumencrop", "--config", "=", "region", "w"}, "window\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(bash_offers(dir.path(), c.words, tools.path()), c.offered) << line;
  }
}

TEST_F(CompletionInDirectory, FishOffersModesWithTheirHelpAndDirectoriesForOutputDir) {
  if (!on_path("fish")) GTEST_SKIP() << "fish is not installed";
  const auto offers = [&](const std::string& line) {
    return run_program("fish",
                       {"--no-config", "-c", "source $argv[1]; complete -C $argv[2] | sort",
                        SOURCE_DIR + "/completions/lumencrop.fish", line},
                       dir.path())
        .text;
  };
  EXPECT_EQ(offers("lumencrop "),
            "active-output\tCapture the active monitor\n"
            "active-window\tCapture the active window\n"
            "all-outputs\tCapture every monitor\n"
            "output\tClick to select a monitor\n"
            "region\tSelect a region interactively\n"
            "window\tClick to select a window\n");
  EXPECT_EQ(offers("lumencrop region "), "");
  EXPECT_EQ(offers("lumencrop -o s"), "shots/\tDirectory\nsky/\tDirectory\n");
  EXPECT_EQ(offers("lumencrop --output-dir=s"),
            "--output-dir=shots/\tDirectory\n--output-dir=sky/\tDirectory\n");
  EXPECT_EQ(offers("lumencrop --config se"), "settings.toml\n");
  EXPECT_EQ(offers("lumencrop --fr"),
            "--freeze\tFreeze screen during selection (requires hyprpicker)\n");
}

}  // namespace
}  // namespace lumencrop::testing
