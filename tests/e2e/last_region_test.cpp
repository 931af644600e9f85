// --last-region and remember_region: each region-mode shot that succeeds
// keeps its rectangle in the state folder, and --last-region takes it again
// without slurp; what cannot be recalled starts nothing.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// The output is named DP-1 because the output-mode case below asks for it by that name, and its
// workspace id 1 matches the canned active workspace, so both output modes have something to find.
constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,
  "activeWorkspace":{"id":1,"name":"1"}}])";

// The canned slurp answer, 5,6 7x8, differs from the rectangles that tests pass with -g, so the
// contents of the state file tell which source a run took its region from.
class LastRegion : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1,"name":"1"})");
    stand_ins.set_data("slurp.out", "5,6 7x8\n");
    out_dir = root / "shots";
  }

  // Where the file lies as long as XDG_STATE_HOME gives no absolute path; the test of that
  // variable spells out its own paths.
  std::string state_file() const { return home + "/.local/state/lumencrop/last-region"; }

  std::string out_dir;
};

TEST_F(LastRegion, TheLastRegionShotIsTakenAgainWithoutSlurp) {
  RunResult result = run({"region", "-o", out_dir});
  ASSERT_EQ(result.status, 0) << result.err;
  // The final newline is part of the format: a file without it is refused when it is recalled, as
  // a later test shows.
  EXPECT_EQ(read_file_or_empty(state_file()), "5,6 7x8\n");
  struct stat folder {};
  ASSERT_EQ(::stat((home + "/.local/state/lumencrop").c_str(), &folder), 0);
  // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so the folder
  // must have exactly the owner's rights and nothing for group or others.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);

  // A rectangle given with --geometry, the shot only on the clipboard,
  // replaces it.
  result = run({"region", "-g", "10,20 30x40", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file_or_empty(state_file()), "10,20 30x40\n");

  // Taken again on standard output; slurp is not asked.
  result = run({"region", "--last-region", "--raw"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, fake_png());
  EXPECT_EQ(result.err, "");
  // Counts run over the whole test: the single slurp call is that of the first run.
  EXPECT_EQ(stand_ins.count("slurp"), 1);
  // Calls are numbered from 0, so 2 is the third run's grim. It gets the -g rectangle of the
  // second run, not slurp's older one.
  EXPECT_EQ(stand_ins.call("grim", 2).args, (Args{"-g", "10,20 30x40", "-"}));
  EXPECT_EQ(read_file_or_empty(state_file()), "10,20 30x40\n");
  // No file of its own is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home + "/.local/state/lumencrop"),
                          std::filesystem::directory_iterator()),
            1);
}

// Only a region-mode shot that succeeded is kept, and not when the
// configuration says so.
TEST_F(LastRegion, NothingIsKeptAfterAnotherRun) {
  struct Case {
    const char* name;
    Args args;
    std::function<void(LastRegion&)> prepare;
  };
  for (const Case& c : std::vector<Case>{
           {"remember_region off",
            {"region"},
            [](LastRegion& t) { t.write_config("remember_region = false\n"); }},
           {"grim failing", {"region"}, [](LastRegion& t) { t.stand_ins.add("grim", "exit 1"); }},
           {"slurp cancelled",
            {"region"},
            [](LastRegion& t) { t.stand_ins.add("slurp", "exit 1"); }},
           {"output mode", {"output", "-m", "DP-1"}, [](LastRegion&) {}},
           {"active-output mode", {"active-output"}, [](LastRegion&) {}},
       }) {
    SCOPED_TRACE(c.name);
    // The check below is that the folder does not exist, so one left by an earlier case would fail
    // this one.
    std::filesystem::remove_all(home + "/.local");
    c.prepare(*this);
    Args args = c.args;
    args.insert(args.end(), {"-o", out_dir});
    (void)run(args);
    // The exit status is ignored because the table mixes failing programs with ordinary shots. The
    // folder is checked rather than the file, so even creating it empty counts as a failure.
    EXPECT_FALSE(std::filesystem::exists(home + "/.local/state/lumencrop"));
    // Undoes what prepare did, so that the next case does not inherit it. Removing a file that is
    // not there is no error, which suits the cases that wrote no configuration.
    std::filesystem::remove(home + "/.config/lumencrop/config.toml");
    stand_ins.add_defaults();
  }
}

TEST_F(LastRegion, TheStateFolderFollowsXdgStateHome) {
  struct Case {
    std::optional<std::string> state_home;
    std::string file;
  };
  const std::string state = root / "state";
  // Only an absolute XDG_STATE_HOME is followed; a relative or empty one falls back to
  // .local/state in the home folder.
  for (const Case& c : std::vector<Case>{
           {state, state + "/lumencrop/last-region"},
           {"relative/state", home + "/.local/state/lumencrop/last-region"},
           {"", home + "/.local/state/lumencrop/last-region"},
       }) {
    SCOPED_TRACE(c.state_home.value_or("unset"));
    // The last two rows expect the same file, so without this the third could pass on what the
    // second wrote.
    std::filesystem::remove_all(home + "/.local");
    env["XDG_STATE_HOME"] = *c.state_home;
    const RunResult result = run({"region", "-g", "1,2 3x4", "-c"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file_or_empty(c.file), "1,2 3x4\n");
  }
}

TEST_F(LastRegion, WhatCannotBeRecalledStartsNothing) {
  RunResult result = run({"region", "--last-region", "-z"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: no region remembered yet\n");
  // An empty order also rules out falling back to slurp when nothing is remembered.
  EXPECT_EQ(stand_ins.order(), Args{});

  std::filesystem::create_directories(home + "/.local/state/lumencrop");
  // Apart from the empty text and the x, each content is a near miss of the valid "5,6 7x8\n": no
  // newline, a width of 0, a leading space, a second line. An empty file counts as damaged, not as
  // nothing remembered, so it gets the other message.
  for (const std::string& content :
       {std::string(), std::string("5,6 7x8"), std::string("5,6 0x8\n"), std::string(" 5,6 7x8\n"),
        std::string("5,6 7x8\n9,9 1x1\n"), std::string("x\n")}) {
    SCOPED_TRACE(content);
    write_file(state_file(), content);
    result = run({"region", "--last-region", "-z"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Error: the remembered region in " + state_file() + " is not a rectangle\n");
    EXPECT_EQ(stand_ins.order(), Args{});
  }
}

TEST_F(LastRegion, AStateFolderThatCannotBeMadeIsAWarning) {
  std::filesystem::create_directories(home + "/.local");
  // With a plain file where a parent folder should be, creating the folder fails with ENOTDIR, the
  // error 20 in the expected warning.
  write_file(home + "/.local/state", "not a folder");
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-o", out_dir});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, " WARN lumencrop::capture: could not remember the region: creating " +
                            home + "/.local/state/lumencrop: Not a directory (os error 20)\n");
  // The shot still goes through to the clipboard and the notification, and the status stays 0:
  // failing to remember costs only the warning.
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "wl-copy", "notify-send"}));
}

TEST_F(LastRegion, WorksOnlyInRegionModeWithoutGeometry) {
  // Usage errors end with 2, unlike the 1 of a failed recall. The last row shows that the option
  // is a plain switch and takes no value.
  for (const Args& args : std::vector<Args>{{"output", "--last-region"},
                                            {"region", "--last-region", "-g", "1,1 1x1"},
                                            {"region", "--last-region=yes"}}) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2) << args[1];
    EXPECT_EQ(stand_ins.order(), Args{});
  }
  EXPECT_EQ(run({"output", "--last-region"}).err,
            "error: --last-region works only in the region mode\n\nUsage: lumencrop [OPTIONS] "
            "MODE\n\nFor more information, try '--help'.\n");
}

}  // namespace
}  // namespace lumencrop::testing
