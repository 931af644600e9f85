// The manual pages, the shell completions and the example configuration
// against the program itself: every mode and option that `lumencrop --help`
// shows must be documented and completed, and each shell must accept and
// act on its completion file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "capture/mode.h"
#include "config/config.h"
#include "fs/descriptor_io.h"
#include "process/child.h"
#include "settings/setting_table.h"
#include "support/temp_dir.h"

namespace lumencrop::testing {
namespace {

// Some paths built from this are handed to shells that first change into a scratch directory, so
// the build has to define LUMENCROP_SOURCE_DIR as an absolute path.
const std::string SOURCE_DIR = LUMENCROP_SOURCE_DIR;

struct Output {
  // Stays -1 when the program could not be started, could not be waited for, or did not exit
  // normally, so a check for status 0 fails in all those cases.
  int status = -1;
  std::string text;  // standard output and standard error together
};

// Runs `program` with `args` in `dir` (when given) and collects what it
// writes on both streams. The shells keep their own state under the XDG
// directories, so those point into a scratch directory of the run.
Output run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir = "") {
  // Declared before the child, so it is destroyed after it and the XDG directories below stay
  // valid for the whole run.
  TempDir state;
  // The script is fixed text; `program` arrives as $0 and `args` as "$@", so spaces or quotes in
  // them are not parsed again by sh. `exec` replaces the shell, which makes the exit status the
  // program's own, and `2>&1` sends both streams down the one pipe. An empty WORK_DIR falls back
  // to ".", so leaving out `dir` keeps the current directory.
  std::vector<std::string> sh_args{"-c", "cd \"${WORK_DIR:-.}\" && exec \"$0\" \"$@\" 2>&1",
                                   program};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  ProgramRun options;
  options.program = "sh";
  options.args = sh_args;
  // LC_ALL=C matters to the completion tests: their expected lists are in byte order, which is
  // what sort(1) gives in this locale.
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
  // The pipe is read to its end before waiting. In the other order, a child that filled the pipe
  // would block on its write and the wait would not return.
  FileDescriptor out = child->take_stdout();
  Output result;
  if (auto text = read_all(out.get())) result.text = *text;
  auto status = child->wait();
  // A program ended by a signal has no exit value, so the default status is kept for it.
  if (status && status->kind == ExitStatus::Kind::exited) result.status = status->value;
  return result;
}

// Tries each directory of PATH for an executable of this name. With "/usr/bin::/bin" the empty
// middle entry is skipped, so the current directory is not searched. An unset PATH finds nothing.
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

// Strips spaces only; tabs and newlines stay. Text that is all spaces gives "", and past that
// check a last non-space is sure to exist.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Entry {
  std::string name;  // an option name ("-c", "--clipboard-only") or a mode
  // Empty after the first pass over a name that stands alone on its line, until read_help reaches
  // the line below.
  std::string help;
};

// What `lumencrop --help` offers.
struct Surface {
  std::vector<Entry> options;  // one entry per name: "-c" and "--clipboard-only"
  std::vector<Entry> modes;
};

// Reads the "Options:" and "Modes:" sections of the help text: in both, a
// line is a name column and, after a run of spaces, its help; names too
// wide for their column stand alone, their help on the next line, deeper.
Surface read_help(const std::string& help) {
  Surface surface;
  std::string section;
  // A line such as "-o,--output-dir DIR" with no help beside it adds two entries and leaves this
  // at 2; the deeper line that follows then fills the help of the last two entries. Only option
  // lines raise it, so a mode must have its help on its own line.
  std::size_t waiting = 0;  // entries of the last line still without help
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // An unindented line starts a new section, whatever it says. Entries are kept only under the
    // two exact headings compared below, so usage text and other sections are read past.
    if (line[0] != ' ') {
      section = line;
      continue;
    }
    const std::string body = trim(line);
    // The deeper indent is what separates a help text from the next name. Only one such line is
    // taken for each name line: the count is cleared, and a second one would be read as an entry.
    if (waiting > 0 && line.rfind("          ", 0) == 0) {
      for (std::size_t i = surface.options.size() - waiting; i < surface.options.size(); ++i)
        surface.options[i].help = body;
      waiting = 0;
      continue;
    }
    waiting = 0;
    // Two spaces end the name column, because a single space may stand inside it, between an
    // option and its value name. Without a gap the whole body is names and the help is empty.
    const auto gap = body.find("  ");
    const std::string names = body.substr(0, gap);
    const std::string text = gap == std::string::npos ? "" : trim(body.substr(gap));
    if (section == "Options:") {
      // "-o,--output-dir DIR": the names before the value name.
      const std::string forms = names.substr(0, names.find(' '));
      std::size_t from = 0;
      // Splits at commas. For "-o,--output-dir", 15 characters long, the first pass takes "-o" and
      // moves to 3; the second finds no comma, takes the rest and moves to 16, which ends the
      // loop.
      while (from <= forms.size()) {
        std::size_t comma = forms.find(',', from);
        if (comma == std::string::npos) comma = forms.size();
        surface.options.push_back({forms.substr(from, comma - from), text});
        from = comma + 1;
        if (text.empty()) ++waiting;
      }
    } else if (section == "Modes:") {
      surface.modes.push_back({names, text});
    }
  }
  return surface;
}

const Surface& program_surface() {
  // The program runs once per test process and the tests share the result. The check on the status
  // is an EXPECT because an ASSERT cannot be used in a function that returns a value; a failed run
  // is therefore reported in whichever test asks first, and later tests get the same surface.
  static const Surface surface = [] {
    const Output help = run_program(LUMENCROP_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0) << help.text;
    return read_help(help.text);
  }();
  return surface;
}

// The hyphen counts as a word character, which is what keeps a long option name in one piece for
// has_token and option_words.
bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Whether `token` stands in `text` as a word of its own: "-c" is not found
// inside "--clipboard-only", nor "output" inside "--output-dir".
bool has_token(const std::string& text, const std::string& token) {
  // A rejected match does not end the search. In "--config -c" the "-c" at 1 follows a hyphen and
  // is refused, then the one at 9 is accepted. Only the neighbours of the match are tested, so a
  // token may itself hold spaces or begin with a backquote.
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
  // The loop indexes both lists with the same counter, so differing sizes must stop the test here.
  // The modes must also come in the same order as in MODES.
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
  // The loop above would pass on an empty list. These names make sure that the option section was
  // really read, with short and long forms split.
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

// GoogleTest finds this function through the namespace of Document and uses it to print the
// parameter, so it has to stay beside that type.
void PrintTo(const Document& document, std::ostream* os) {
  *os << document.path;
}

class DocumentedSurface : public ::testing::TestWithParam<Document> {};

// Gives the text to search for. "--output-dir" becomes "-l output-dir" for fish and
// "*--output-dir*" in bold; "-o" becomes "-s o" and "*-o*".
std::string spelt(const std::string& name, Spelling spelling) {
  switch (spelling) {
    case Spelling::as_typed:
      return name;
    case Spelling::bold:
      return "*" + name + "*";
    case Spelling::fish:
      return name.rfind("--", 0) == 0 ? "-l " + name.substr(2) : "-s " + name.substr(1);
  }
  // Reached only by a value outside the enumeration, since every named spelling returns above.
  return name;
}

TEST_P(DocumentedSurface, NamesEveryModeAndOptionOfTheHelp) {
  const Document& document = GetParam();
  const std::string text = source_file(document.path);
  // Stops at an unreadable or empty file with its path, instead of reporting each option and mode
  // as missing.
  ASSERT_FALSE(text.empty()) << document.path;
  const Surface& surface = program_surface();
  // With no options the loop below would check nothing and pass.
  ASSERT_FALSE(surface.options.empty());
  for (const Entry& option : surface.options) {
    const std::string form = spelt(option.name, document.spelling);
    // The closing star already marks where a bold name ends, so a plain search is enough there.
    // The other spellings have no such mark and need the word check, or "-l output" would be found
    // in "-l output-dir".
    EXPECT_TRUE(document.spelling == Spelling::bold ? text.find(form) != std::string::npos
                                                    : has_token(text, form))
        << form;
    if (document.shows_help) {
      EXPECT_NE(text.find(option.help), std::string::npos) << option.help;
    }
  }
  for (const Entry& mode : surface.modes) {
    // On the manual page a mode must stand alone on its line, as a heading does. A bold mention
    // inside a sentence does not count.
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
  for (const ConfigKey& config_key : config_keys()) {
    const std::string key(config_key.name);
    // Matches a key's heading only: bold, at the start of a line and followed by an opening
    // parenthesis. This test goes from the keys to the documents; the comparison in both
    // directions is in the SettingTable tests.
    EXPECT_NE(page.find("\n*" + key + "* ("), std::string::npos) << key;
    EXPECT_NE(example.find(key + " = "), std::string::npos) << key;
  }
}

TEST(Documentation, ReadmeListsEveryOptionAndShowsScriptsAndEditors) {
  const std::string readme = source_file("README.md");
  for (const Entry& option : program_surface().options) {
    // The token opens with a backquote, so the option has to start a code span. "`-o" is found in
    // "`-o DIR`" and in "`-o`", but not where the letters run on into a longer name.
    EXPECT_TRUE(has_token(readme, "`" + option.name)) << option.name;
  }
  const auto section = readme.find("\n## Scripts and editors\n");
  ASSERT_NE(section, std::string::npos);
  // The search for the next heading starts one character on, or it would find this section's own.
  // If this is the last section the search gives npos, and the length is still large enough to
  // take the rest of the file.
  const std::string body = readme.substr(section, readme.find("\n## ", section + 1) - section);
  for (const char* shown : {"--raw |", "--print-path", "--edit", "edit_command = ["}) {
    EXPECT_NE(body.find(shown), std::string::npos) << shown;
  }
}

TEST(Documentation, ExampleConfigurationLoadsAsTheDefaults) {
  TempDir home;
  Environment env;
  // Defaults and loaded paths are worked out from this environment, so the result does not depend
  // on the home directory of whoever runs the test.
  env.set("HOME", home.path());
  const Path example = SOURCE_DIR + "/doc/config.toml.example";
  const auto loaded = Settings::load(example, Settings::defaults(env), config_keys(), env);
  ASSERT_TRUE(loaded) << format_report(loaded.error());
  // Any line that is active in the example must repeat the default, so a default changed in the
  // program has to be changed in the example as well.
  EXPECT_EQ(*loaded, Settings::defaults(env));

  // Each commented key line, once uncommented, is a valid setting.
  const std::string text = read_file_or_empty(example);
  // Uncomments one key by dropping the two characters "# " in front of it, then loads the result
  // from a scratch file that each call overwrites. The edit is made on a copy, so one key is
  // active at a time beyond what the example already sets. A key with no commented line comes back
  // as an error.
  const auto with_line = [&](const std::string& key) -> Result<Settings> {
    std::string edited = text;
    const auto at = edited.find("# " + key + " = ");
    if (at == std::string::npos) return fail("no commented " + key + " line");
    write_file(home / "config.toml", edited.erase(at, 2));
    return Settings::load(home / "config.toml", Settings::defaults(env), config_keys(), env);
  };
  const auto with_dir = with_line("save_dir");
  ASSERT_TRUE(with_dir) << format_report(with_dir.error());
  // The values expected here and below are those written on the example's commented lines, so the
  // two must be edited together. This one also shows that the path is resolved against the HOME
  // set above.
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
    // `-z` suppresses the formatted page and `-ww` turns on all warnings, so whatever text remains
    // is a diagnostic. It is checked apart from the status because groff can warn and still exit
    // with 0.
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
  // Counts the shells that were found, so that a machine with none reports a skip and not a pass.
  int checked = 0;
  for (const Case& c : cases) {
    if (!on_path(c.shell)) continue;
    std::vector<std::string> args = c.check;
    args.push_back(SOURCE_DIR + "/" + c.file);
    const Output parsed = run_program(c.shell, args);
    EXPECT_EQ(parsed.status, 0) << c.shell << ": " << parsed.text;
    // A parser may print a complaint and still succeed, so silence is required as well as status
    // 0.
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
    // All three names start with "s", so completing "s" tells the two kinds apart: directories
    // give "shots" and "sky", files give "settings.toml" as well. The fixture's names and the
    // expected lists depend on each other.
    write_file(dir / "settings.toml", "");
    // Answers only the exact arguments "-j monitors"; for others the test fails and nothing is
    // printed. It lives in a directory of its own so that it does not turn up among the files
    // being completed.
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
  // Does by hand what bash does on Tab: fills COMP_WORDS and COMP_CWORD, calls the function and
  // prints COMPREPLY. `$0` is the completion file, and `tools` goes first in PATH so that its
  // hyprctl is found before an installed one.
  std::string script = "PATH=\"" + tools + ":$PATH\"; source \"$0\"; COMP_WORDS=(";
  // Each word is put in single quotes, which keeps an empty word as a word of its own. A word must
  // not hold a single quote itself.
  for (const std::string& word : words) script += " '" + word + "'";
  // COMP_CWORD is the index of the last word: three words give 2. With an empty COMPREPLY, printf
  // still writes one newline, so "no offers" reads as "\n" and not as "".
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
  // Bash breaks words at "=", so "--monitor=V" reaches the function as three words, which is how
  // the cases with "=" are written. An expected "\n" means that nothing is offered, as after a
  // mode has been given.
  const std::vector<Case> cases = {
      {{"lumencrop", ""}, "active-output\nactive-window\nall-outputs\noutput\nregion\nwindow\n"},
      {{"lumencrop", "act"}, "active-output\nactive-window\n"},
      {{"lumencrop", "al"}, "all-outputs\n"},
      {{"lumencrop", "region", ""}, "\n"},
      {{"lumencrop", "-s", "--f"}, "--filename\n--freeze\n"},
      {{"lumencrop", "region", "-"},
       "--audio\n--capture\n--check-config\n--clipboard-only\n--config\n--cursor\n--delay\n--edit\n"
       "--filename\n--freeze\n"
       "--geometry\n--help\n--last-region\n--menu\n--monitor\n--ocr\n--output-dir\n--png-encoder\n"
       "--print-path\n--qr\n--raw\n--record\n--silent\n--stop\n--type\n"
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
  // `complete -C` prints the candidates for a command line, each followed by a tab and its
  // description if it has one. Unlike the bash helper this gives "" when there is nothing to
  // offer.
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
  // In the "=" form fish returns the whole word, option included, where the form with a space
  // returns the directory alone.
  EXPECT_EQ(offers("lumencrop --output-dir=s"),
            "--output-dir=shots/\tDirectory\n--output-dir=sky/\tDirectory\n");
  EXPECT_EQ(offers("lumencrop --config se"), "settings.toml\n");
  EXPECT_EQ(offers("lumencrop --fr"),
            "--freeze\tFreeze screen during selection (requires hyprpicker)\n");
}

// --- Every artefact against the settings table, both ways ----------------

// Help and version are CLI11's own, not settings.
const std::vector<std::pair<std::string, std::string>> BUILT_IN_OPTIONS = {{"-h", "--help"},
                                                                           {"-V", "--version"}};

// Keeps the order of the table, on which the comparison with the help text relies, and leaves out
// settings that have no option. The pointers lead into the table itself, so they are good only as
// long as it lives.
std::vector<const OptionRow*> table_options() {
  std::vector<const OptionRow*> out;
  for (const Setting& setting : setting_table()) {
    if (setting.option) out.push_back(&*setting.option);
  }
  return out;
}

// Short names are added only where an option has one. The built-in pairs are joined in by default
// because the help, the manual page and the completion files list them although the table does
// not.
std::set<std::string> table_option_names(bool with_built_in = true) {
  std::set<std::string> names;
  for (const OptionRow* row : table_options()) {
    if (!row->short_name().empty()) names.emplace(row->short_name());
    names.emplace(row->long_name());
  }
  if (with_built_in) {
    for (const auto& [short_name, long_name] : BUILT_IN_OPTIONS) {
      names.insert(short_name);
      names.insert(long_name);
    }
  }
  return names;
}

std::set<std::string> table_keys() {
  std::set<std::string> keys;
  for (const ConfigKey& key : config_keys()) keys.emplace(key.name);
  return keys;
}

// Splits without the newlines. Empty lines are kept, but a final newline adds none: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The part of a manual page from the heading "# NAME" to the next heading.
std::string man_section(const std::string& page, const std::string& name) {
  // The result starts with the newline before the heading, so callers can look for "\n*..." from
  // its start. Subheadings written "## " do not end the section, as "\n# " does not match them. A
  // missing heading gives "".
  const auto at = page.find("\n# " + name + "\n");
  if (at == std::string::npos) return "";
  const auto end = page.find("\n# ", at + 1);
  return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every word of `text` that looks like an option: "-x" or "--name".
std::set<std::string> option_words(const std::string& text) {
  std::set<std::string> words;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A word starts at a hyphen that follows neither a word character nor another hyphen. In
    // "--clipboard-only" that is the first hyphen alone; the second and the inner one are passed
    // over, so the name is taken once and whole.
    if (text[at] != '-' || (at > 0 && (is_word_char(text[at - 1]) || text[at - 1] == '-')))
      continue;
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '-') ++end;
    const std::size_t name = end;
    while (end < text.size() && is_word_char(text[end])) ++end;
    // Drops a hyphen or a pair of them with no name after it, and runs of three or more.
    if (end == name || text[name] == '-') continue;
    const std::string word = text.substr(at, end - at);
    // A short option is one letter.
    if (word[1] != '-' && word.size() != 2) continue;
    words.insert(word);
  }
  return words;
}

TEST(SettingTable, HelpListsExactlyTheTableOptionsWithTheirHelp) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const Entry& option : program_surface().options)
    listed.emplace_back(option.name, option.help);
  std::vector<std::pair<std::string, std::string>> expected;
  // For each row the short name comes before the long one, both with the same help, as read_help
  // splits them. The vectors are compared in order, so a moved, missing, extra or reworded option
  // fails.
  for (const OptionRow* row : table_options()) {
    if (!row->short_name().empty())
      expected.emplace_back(std::string(row->short_name()), std::string(row->help));
    expected.emplace_back(std::string(row->long_name()), std::string(row->help));
  }
  // CLI11 lists help and version first.
  expected.insert(expected.begin(), {{"-h", "Print help"},
                                     {"--help", "Print help"},
                                     {"-V", "Print version"},
                                     {"--version", "Print version"}});
  EXPECT_EQ(listed, expected);
}

TEST(SettingTable, ManualPageOptionsAreTheTableOptions) {
  const std::string options = man_section(source_file("doc/lumencrop.1.scd"), "OPTIONS");
  ASSERT_FALSE(options.empty());
  std::set<std::string> headed;
  for (const std::string& line : lines_of(options)) {
    if (line.rfind("*-", 0) != 0) continue;
    // "*-o*, *--output-dir* _DIR_": the names in stars before any value.
    const std::string names = line.substr(0, line.find(" _"));
    std::size_t at = 0;
    // In "*-o*, *--output-dir*" the first name opens at 0 and closes at 3, giving "-o"; the search
    // goes on from 4 and finds the next at 6. Continuing behind the closing star keeps it from
    // being taken for an opening one.
    while ((at = names.find("*-", at)) != std::string::npos) {
      const auto close = names.find('*', at + 1);
      if (close == std::string::npos) break;
      headed.insert(names.substr(at + 1, close - at - 1));
      at = close + 1;
    }
  }
  EXPECT_EQ(headed, table_option_names());
  for (const OptionRow* row : table_options()) {
    const std::string names =
        row->short_name().empty()
            ? fmt::format("\n*{}*", row->long_name())
            : fmt::format("\n*{}*, *{}*", row->short_name(), row->long_name());
    // A switch's heading must end its line, and an option with a value must go on to an underlined
    // value name. A switch documented with a value, or the reverse, is therefore not found.
    const std::string heading = names + (row->is_switch() ? "\n" : " _");
    const auto at = options.find(heading);
    ASSERT_NE(at, std::string::npos) << heading;
    // The help line opens the option's paragraph.
    const auto text = options.find_first_not_of('\t', options.find('\n', at + 1) + 1);
    EXPECT_EQ(options.substr(text, row->help.size()), row->help) << row->long_name();
  }
}

TEST(SettingTable, ManualPagesAndExampleNameExactlyTheTableKeys) {
  const std::string keys_section = man_section(source_file("doc/lumencrop.5.scd"), "KEYS");
  std::set<std::string> described;
  for (const std::string& line : lines_of(keys_section)) {
    if (line.size() > 2 && line[0] == '*' && line.find("* (") != std::string::npos)
      described.insert(line.substr(1, line.find("* (") - 1));
  }
  EXPECT_EQ(described, table_keys()) << "lumencrop(5) KEYS";

  std::set<std::string> in_example;
  for (std::string line : lines_of(source_file("doc/config.toml.example"))) {
    // Active and commented settings both count. Dropping "# " makes the two look alike.
    if (line.rfind("# ", 0) == 0) line.erase(0, 2);
    const auto equals = line.find(" = ");
    if (equals == std::string::npos || equals == 0) continue;
    const std::string key = line.substr(0, equals);
    // Comment prose can hold " = " too. Whatever stands before it is a key only if it is all
    // lower-case letters and underscores, which rules out anything with a space.
    if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos)
      in_example.insert(key);
  }
  EXPECT_EQ(in_example, table_keys()) << "config.toml.example";

  // lumencrop(1) names every key in its CONFIGURATION section.
  const std::string configuration =
      man_section(source_file("doc/lumencrop.1.scd"), "CONFIGURATION");
  // Other words may be bold in this section, so only the table's keys are looked up. Collecting
  // them in a set lets one failure show all that are absent.
  std::set<std::string> named;
  for (const std::string& key : table_keys()) {
    if (configuration.find("*" + key + "*") != std::string::npos) named.insert(key);
  }
  EXPECT_EQ(named, table_keys()) << "lumencrop(1) CONFIGURATION";
}

// The `_arguments` line of one option in the zsh completion: the one that
// gives its help in brackets.
std::string zsh_line(const std::string& file, const OptionRow& row) {
  // Built by appending: g++ 12 at -O3 takes "[" + ... for an overlapping
  // copy (-Wrestrict) that cannot happen.
  std::string bracketed = "[";
  bracketed += row.help;
  bracketed += ']';
  // The help in brackets is matched first because the name alone also appears in the exclusion
  // groups of other options' lines. The name then decides between options that share a help text.
  // No match gives "".
  for (const std::string& line : lines_of(file)) {
    if (line.find(bracketed) == std::string::npos) continue;
    if (has_token(line, std::string(row.long_name()))) return line;
  }
  return "";
}

TEST(SettingTable, ZshCompletionSpecifiesEachTableOptionAsTheTableSays) {
  const std::string file = source_file("completions/_lumencrop");
  ASSERT_FALSE(file.empty());
  // Every option the file names is the table's.
  std::set<std::string> named;
  for (const std::string& line : lines_of(file)) {
    // The arguments of `_arguments`: one an option, each line continued.
    if (line.rfind("  '", 0) != 0 && line.rfind("  \"", 0) != 0) continue;
    // Takes the words of the whole line, exclusion groups and help texts included, so an option
    // mentioned in any of these must exist in the table too.
    for (const std::string& word : option_words(line)) named.insert(word);
  }
  EXPECT_EQ(named, table_option_names());

  // Cuts out the list of options that zsh stops offering once this one is on the line, parentheses
  // included: "'(-a --all)..." gives "(-a --all)". A line without a group gives "", in which
  // has_token finds nothing.
  const auto group_of = [](const std::string& line) {
    const auto open = line.find("'(");
    if (open == std::string::npos) return std::string();
    return line.substr(open + 1, line.find(')', open) - open);
  };
  const auto names_of = [](std::string_view long_name) {
    for (const OptionRow* row : table_options()) {
      if (row->long_name() == long_name) return row;
    }
    // The cast gives this return the same type as the one in the loop, which the deduced return
    // type of the lambda requires.
    return static_cast<const OptionRow*>(nullptr);
  };
  for (const OptionRow* row : table_options()) {
    const std::string line = zsh_line(file, *row);
    ASSERT_FALSE(line.empty()) << row->long_name();
    if (!row->short_name().empty()) {
      EXPECT_TRUE(has_token(line, std::string(row->short_name()))) << line;
    }
    // The text that must end the option's specification. A switch stops at the bracket that closes
    // its help, and a plain value has an empty action after its message. For the choices "png" and
    // "ppm" it would be ":(png ppm)", in the table's order.
    std::string action;
    switch (row->completion) {
      case ValueCompletion::nothing:
        action = row->is_switch() ? "]" : ": ";
        break;
      case ValueCompletion::directory:
        action = ":_files -/";
        break;
      case ValueCompletion::file:
        action = ":_files";
        break;
      case ValueCompletion::monitors:
        action = ":_lumencrop_monitors";
        break;
      case ValueCompletion::choices:
        action = ":(" + fmt::format("{}", fmt::join(row->choices, " ")) + ")";
        break;
    }
    // The action ends the line's quoted argument, in either quotes.
    const auto end = line.find_last_of("'\"");
    ASSERT_NE(end, std::string::npos) << line;
    // Compares only the tail before the closing quote, as long as the action. The min() keeps the
    // subtraction from wrapping round when the line is shorter than that.
    EXPECT_EQ(line.substr(0, end).substr(end - std::min(end, action.size())), action)
        << row->long_name() << ": " << line;
  }
  // Each rule holds both ways: once either option is on the line, the
  // other is not offered.
  for (const ExclusionRule& rule : command_line_definition().exclusions) {
    for (const auto& [one, other] :
         {std::pair(rule.first, rule.second), std::pair(rule.second, rule.first)}) {
      const OptionRow* given = names_of(one);
      const OptionRow* excluded = names_of(other);
      // Both sides of a rule must be long names of table options; the lines below dereference the
      // rows.
      ASSERT_TRUE(given && excluded) << one << " " << other;
      const std::string group = group_of(zsh_line(file, *given));
      EXPECT_TRUE(has_token(group, std::string(excluded->long_name())))
          << one << " does not exclude " << other << " in " << group;
      if (!excluded->short_name().empty()) {
        EXPECT_TRUE(has_token(group, std::string(excluded->short_name())))
            << one << " does not exclude " << excluded->short_name();
      }
    }
  }
}

// `values` sorted, one a line, each followed by `suffix`: what a shell
// offers for a list of values.
std::string offered(std::vector<std::string> values, const std::string& suffix = "") {
  // Sorts by bytes, the order in which sort(1) returns the offers under the locale that
  // run_program sets.
  std::sort(values.begin(), values.end());
  std::string out;
  for (const std::string& value : values) out += value + suffix + "\n";
  return out;
}

TEST_F(CompletionInDirectory, BashCompletesEachTableOptionAsTheTableSays) {
  if (!on_path("bash")) GTEST_SKIP() << "bash is not installed";
  // A set's order is sort(1)'s in the C locale, as the offers are sorted.
  std::string all;
  for (const std::string& name : table_option_names()) all += name + "\n";
  EXPECT_EQ(bash_offers(dir.path(), {"lumencrop", "region", "-"}, tools.path()), all);

  for (const OptionRow* row : table_options()) {
    const std::string name(row->long_name());
    std::string expected;
    // Left empty for monitors and choices, so that the complete list is offered. Directories and
    // files use a prefix that the fixture's names share.
    std::string typed;
    switch (row->completion) {
      case ValueCompletion::nothing:
        expected = "\n";
        break;
      case ValueCompletion::directory:
        typed = "s";
        expected = "shots\nsky\n";
        break;
      case ValueCompletion::file:
        typed = "s";
        expected = "settings.toml\nshots\nsky\n";
        break;
      case ValueCompletion::monitors:
        expected = offered({"HEADLESS-1", "Virtual-1"});
        break;
      case ValueCompletion::choices:
        expected = offered({row->choices.begin(), row->choices.end()});
        break;
    }
    // An expected value worked out above for a switch is not used: the word after it is completed
    // as the mode.
    if (row->is_switch()) {
      // A switch takes no value: the mode comes next.
      EXPECT_EQ(bash_offers(dir.path(), {"lumencrop", name, "w"}, tools.path()), "window\n")
          << name;
      continue;
    }
    EXPECT_EQ(bash_offers(dir.path(), {"lumencrop", name, typed}, tools.path()), expected) << name;
    // The option's value is not taken for the mode, either form.
    EXPECT_EQ(bash_offers(dir.path(), {"lumencrop", name, "region", "w"}, tools.path()), "window\n")
        << name;
    // The word after "=" is the value, so "w" must still complete to a mode. If "region" were
    // taken for the mode, nothing would be offered.
    EXPECT_EQ(bash_offers(dir.path(), {"lumencrop", name, "=", "region", "w"}, tools.path()),
              "window\n")
        << name;
  }
}

TEST_F(CompletionInDirectory, FishCompletesEachTableOptionAsTheTableSays) {
  if (!on_path("fish")) GTEST_SKIP() << "fish is not installed";
  const auto offers = [&](const std::string& line) {
    return run_program("fish",
                       {"--no-config", "-c",
                        "set PATH $argv[3] $PATH; source $argv[1]; complete -C $argv[2] | sort",
                        SOURCE_DIR + "/completions/lumencrop.fish", line, tools.path()},
                       dir.path())
        .text;
  };
  // Every option the file completes is the table's.
  std::set<std::string> named;
  for (const std::string& line : lines_of(source_file("completions/lumencrop.fish"))) {
    if (line.rfind("complete -c lumencrop", 0) != 0) continue;
    for (const char* flag : {" -s ", " -l "}) {
      const auto at = line.find(flag);
      if (at == std::string::npos) continue;
      // Both flags are four characters long with their spaces, so the name begins at `at + 4` and
      // runs to the next space or the end of the line. " -s o " gives "o", and the third character
      // of the flag decides between one hyphen and two.
      const std::string name = line.substr(at + 4, line.find(' ', at + 4) - at - 4);
      named.insert((flag[2] == 's' ? "-" : "--") + name);
    }
  }
  EXPECT_EQ(named, table_option_names());

  for (const OptionRow* row : table_options()) {
    const std::string name(row->long_name());
    // The full name must offer itself and nothing else. A new option whose name begins with an
    // existing one would add a second line here.
    EXPECT_EQ(offers("lumencrop " + name), name + "\t" + std::string(row->help) + "\n");
    if (row->is_switch()) continue;
    std::string typed, expected;
    switch (row->completion) {
      case ValueCompletion::nothing:
        break;
      case ValueCompletion::directory:
        typed = "s";
        expected = "shots/\tDirectory\nsky/\tDirectory\n";
        break;
      case ValueCompletion::file:
        // The longer prefix leaves out "shots" and "sky", which fish would offer along with the
        // file for "s".
        typed = "se";
        expected = "settings.toml\n";
        break;
      // fish shows each value with the option's help.
      case ValueCompletion::monitors:
        expected = offered({"HEADLESS-1", "Virtual-1"}, "\t" + std::string(row->help));
        break;
      case ValueCompletion::choices:
        expected =
            offered({row->choices.begin(), row->choices.end()}, "\t" + std::string(row->help));
        break;
    }
    EXPECT_EQ(offers("lumencrop " + name + " " + typed), expected) << name;
  }
}

}  // namespace
}  // namespace lumencrop::testing
