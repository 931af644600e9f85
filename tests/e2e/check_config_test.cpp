// --check-config as a user meets it: the file read, each key's value and
// source, what the file holds that is ignored, and the statuses.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

class CheckConfig : public LumencropTest {
 protected:
  void SetUp() override { stand_ins.add_defaults(); }
  // The file read when no --config is given; it follows the fixture's `home`, so expected texts
  // must be built from it and not from a fixed path.
  std::string config_path() const { return home + "/.config/lumencrop/config.toml"; }
  // The shown line of `key`, without its source and line feed; empty when
  // none.
  static std::string line_of(const std::string& out, const std::string& key) {
    // Both sources are padded to nine characters, so a change to the column width must be made
    // here too. The leading line feed ties the match to the start of a line, and the " = " after
    // the key keeps `freeze` from matching `freeze_timeout`. The line feed is then skipped by
    // starting the result at `at + 1`.
    for (const char* source : {"\nfile     ", "\ndefault  "}) {
      const auto at = out.find(source + key + " = ");
      if (at != std::string::npos) return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }
    return "";
  }
};

TEST_F(CheckConfig, ShowsEveryKeyWithItsSourceAndTheIgnoredEntriesWithHints) {
  write_config(
      "freez = true\n"
      "save_dir = \"~/Shots\"\n"
      "notif_timeout = 2000\n"
      "Save_Dir = \"elsewhere\"\n"
      "edit_command = [\"satty\", \"--filename\"]\n"
      "theme = \"dark\"\n"
      "\n"
      "[general]\n"
      "silent = true\n"
      "colour = 1\n");
  const RunResult result = run({"--check-config"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The whole output is compared, so the order of the keys is fixed as well: it is the program's
  // own, not the file's. A new key or a changed default needs its line here. The `~` of `save_dir`
  // is shown already expanded to `home`.
  EXPECT_EQ(result.out,
            "config file: " + config_path() +
                "\n"
                "default  silent = false\n"
                "default  freeze = false\n"
                "default  cursor = false\n"
                "file     save_dir = \"" +
                home +
                "/Shots\"\n"
                "default  window_only = false\n"
                "default  image_type = \"png\"\n"
                "default  png_encoder = \"grim\"\n"
                "default  capture = \"grim\"\n"
                "default  date_format = \"%Y-%m-%d-%H%M%S\"\n"
                "file     notif_timeout = 2000\n"
                "default  freeze_timeout = 2000\n"
                "default  capture_timeout = 60000\n"
                "default  png_level = unset\n"
                "default  jpeg_quality = unset\n"
                "file     edit_command = [\"satty\", \"--filename\"]\n"
                "default  menu_command = unset\n"
                "default  notification_actions = false\n"
                "default  remember_region = true\n"
                "default  ocr_languages = \"eng\"\n"
                "default  record_command = [\"wf-recorder\"]\n"
                "default  record_limit = 0\n"
                "ignored: freez (line 1): no such key; did you mean freeze?\n"
                "ignored: Save_Dir (line 4): no such key; did you mean save_dir?\n"
                "ignored: theme (line 6): no such key\n"
                "ignored: table [general] (line 8): keys are read only at the top, before the "
                "first table; it holds silent\n");
  // No capture: nothing looked up or started, nothing saved.
  EXPECT_TRUE(stand_ins.order().empty());
  EXPECT_FALSE(std::filesystem::exists(home + "/Screenshots"));
}

// A swap of neighbours counts as one edit, though by single-letter changes `frezee` is two away
// from `freeze`. `SILENT` differs in all six letters and still gets its hint, because case is
// disregarded.
TEST_F(CheckConfig, NamesTheFileAndItsKeysOneEditAway) {
  struct Case {
    const char* written;
    const char* hint;  // what the ignored line ends with
  };
  const Case cases[] = {
      {"freez", "did you mean freeze?"},    // one letter dropped
      {"freezee", "did you mean freeze?"},  // one added
      {"freexe", "did you mean freeze?"},   // one changed
      {"frezee", "did you mean freeze?"},   // two neighbours swapped
      {"SILENT", "did you mean silent?"},   // letter case
      {"fzeeer", "no such key"},            // further than one edit
      {"png_levels", "did you mean png_level?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    write_file(root / "typo.toml", std::string(c.written) + " = 1\n");
    const RunResult result = run({"--check-config", "--config", root / "typo.toml"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "config file: " + root / "typo.toml");
    EXPECT_NE(result.out.find(std::string("\nignored: ") + c.written + " (line 1): " +
                              (std::string(c.hint) == "no such key" ? "" : "no such key; ") +
                              c.hint + "\n"),
              std::string::npos)
        << result.out;
  }
}

// An entry in a table must be reported and must also have no effect: `silent` stays at its default
// although the table sets it to true. [theme] holds no known key, so its line ends without the "it
// holds" part.
TEST_F(CheckConfig, KeysWrittenInsideATableAreNamedAsIgnored) {
  write_config("freeze = true\n[general]\nsilent = true\ncursor = true\n[theme]\ncolour = 1\n");
  const RunResult result = run({"--check-config"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(line_of(result.out, "freeze"), "file     freeze = true");
  EXPECT_EQ(line_of(result.out, "silent"), "default  silent = false");
  EXPECT_NE(result.out.find("\nignored: table [general] (line 2): keys are read only at the top, "
                            "before the first table; it holds silent, cursor\n"
                            "ignored: table [theme] (line 5): keys are read only at the top, "
                            "before the first table\n"),
            std::string::npos)
      << result.out;
}

// A value of the wrong type is fatal, unlike an unknown key, which is only listed with status 0.
TEST_F(CheckConfig, AFileThatDoesNotLoadGivesTheRunsReportAndStatusOne) {
  write_config("\n\nnotif_timeout = \"5000\"\n");
  const RunResult check = run({"--check-config"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "Error: parsing " + config_path() +
                           "\n"
                           "\n"
                           "Caused by:\n"
                           "    TOML parse error at line 3, column 17\n"
                           "      |\n"
                           "    3 | notif_timeout = \"5000\"\n"
                           "      |                 ^^^^^^\n"
                           "    invalid type: string \"5000\", expected u32\n");
  // An ordinary capture with the same file must stop with the same report before it starts
  // anything.
  const RunResult capture = run({"region"});
  EXPECT_EQ(capture.status, 1);
  EXPECT_EQ(capture.err, check.err);
  EXPECT_TRUE(stand_ins.order().empty());
}

// A missing file is no error, even when --config names it.
TEST_F(CheckConfig, NoFileMeansEveryKeyAtItsDefault) {
  const RunResult result = run({"--check-config"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The `+ 1` keeps the line feed in the comparison, so nothing may follow the closing
  // parenthesis. Were there no line feed at all, `npos + 1` would wrap to 0 and the empty text
  // would fail the check.
  EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1),
            "config file: " + config_path() + " (not found: every key has its default)\n");
  // With its leading line feed this matches only a source column, so it shows that no key claims
  // to come from a file.
  EXPECT_EQ(result.out.find("\nfile "), std::string::npos);
  EXPECT_EQ(result.out.find("ignored"), std::string::npos);
  EXPECT_EQ(line_of(result.out, "save_dir"), "default  save_dir = \"" + home + "/Screenshots\"");
  const RunResult named = run({"--check-config", "--config", root / "none.toml"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out.substr(0, named.out.find('\n') + 1),
            "config file: " + root / "none.toml" + " (not found: every key has its default)\n");
  EXPECT_TRUE(stand_ins.order().empty());
}

// Usage errors end with status 2, apart from the 1 of a file that does not load. Options are
// reported by their long names, so `-s` appears as --silent.
TEST_F(CheckConfig, TakesNoModeAndNoOptionButConfig) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--check-config", "region"}, "error: --check-config excludes MODE\n"},
      {{"--check-config", "-s"}, "error: --check-config excludes --silent\n"},
      {{"--check-config", "--raw"}, "error: --check-config excludes --raw\n"},
      {{"--check-config", "--check-config"},
       "error: --check-config: cannot be used multiple times\n"},
  };
  for (const auto& [args, first_line] : cases) {
    SCOPED_TRACE(args.back());
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Only the first line is compared; whatever the program prints after it is left open.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), first_line);
  }
  // Without it, a missing mode is the usage error it always was.
  EXPECT_EQ(run({"-s"}).err.substr(0, 24), "error: MODE is required\n");
  EXPECT_TRUE(stand_ins.order().empty());
}

}  // namespace
}  // namespace lumencrop::testing
