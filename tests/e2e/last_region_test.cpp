// --last-region and remember_region: each region-mode shot that succeeds
// keeps its rectangle in the session's runtime folder, and --last-region
// takes it again without slurp; what cannot be recalled starts nothing.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,
  "activeWorkspace":{"id":1,"name":"1"}}])";

// slurp has a fixed answer here, 5,6 7x8, so any other rectangle in the state file or in grim's
// arguments must have come from --geometry or from an earlier run. The tests read or plant the
// state file directly and check what the next run makes of it.
class LastRegion : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1,"name":"1"})");
    stand_ins.set_data("slurp.out", "5,6 7x8\n");
    out_dir = root / "shots";
  }

  // Looked up in env at each call, so it follows changes a test makes; at() throws once
  // XDG_RUNTIME_DIR has been erased.
  std::string folder() const { return env.at("XDG_RUNTIME_DIR") + "/lumencrop"; }
  std::string state_file() const { return folder() + "/last-region"; }

  std::string out_dir;
};

// The three runs build on each other through the state file: slurp's 5,6 7x8 is stored, --geometry
// replaces it with 10,20 30x40, and --last-region must then capture exactly that.
TEST_F(LastRegion, TheLastRegionShotIsTakenAgainWithoutSlurp) {
  RunResult result = run({"region", "-o", out_dir});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file_or_empty(state_file()), "5,6 7x8\n");
  struct stat made {};
  ASSERT_EQ(::stat(folder().c_str(), &made), 0);
  // st_mode also holds the file type, so it is masked down to the permission bits; 0700 leaves the
  // folder to its owner alone.
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  // Nothing on disk: the home folder holds only what the test put there.
  EXPECT_FALSE(std::filesystem::exists(home + "/.local"));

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
  // The one call belongs to the first run.
  EXPECT_EQ(stand_ins.count("slurp"), 1);
  // Index 2 is the third run's capture, since each run called grim once.
  EXPECT_EQ(stand_ins.call("grim", 2).args, (Args{"-g", "10,20 30x40", "-"}));
  EXPECT_EQ(read_file_or_empty(state_file()), "10,20 30x40\n");
  // No file of its own is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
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
    // The folder has to be absent before each case, or its existence afterwards would say nothing
    // about this run.
    std::filesystem::remove_all(folder());
    c.prepare(*this);
    Args args = c.args;
    args.insert(args.end(), {"-o", out_dir});
    (void)run(args);
    // The folder itself must be missing, not just the file: a run that keeps nothing does not
    // create it either.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    // Undoes the case's preparation. If remember_region = false stayed in force, the later cases
    // would pass without testing anything; the defaults likewise put back the grim or slurp that a
    // case made fail.
    std::filesystem::remove(home + "/.config/lumencrop/config.toml");
    stand_ins.add_defaults();
  }
}

// Without a runtime folder nothing is remembered, and nothing is written
// anywhere else instead.
TEST_F(LastRegion, WithoutARuntimeFolderNothingIsRemembered) {
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  // Another place where state might be kept, set so that its absence can be checked at the end.
  env["XDG_STATE_HOME"] = root / "state";
  // Unset, empty, relative and absolute but missing all count as having no runtime folder, and the
  // missing one is not created.
  for (const std::optional<std::string>& dir :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative"), std::optional<std::string>(root / "missing")}) {
    SCOPED_TRACE(dir.value_or("unset"));
    if (dir) {
      env["XDG_RUNTIME_DIR"] = *dir;
    } else {
      env.erase("XDG_RUNTIME_DIR");
    }
    RunResult result = run({"region", "-g", "1,2 3x4", "-c"});
    ASSERT_EQ(result.status, 0) << result.err;
    // With neither --raw nor --print-path the log lines go to standard output. The shot itself
    // succeeds; only the remembering is left out.
    EXPECT_EQ(result.out,
              "DEBUG lumencrop::capture: geometry: 1,2 3x4\n"
              "DEBUG lumencrop::capture: no runtime folder (XDG_RUNTIME_DIR): the region is not "
              "remembered\n");
    // Recalling fails just as it does when no shot was ever taken, so the first run left nothing
    // behind in any form.
    result = run({"region", "--last-region"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: no region remembered yet\n");
  }
  EXPECT_FALSE(std::filesystem::exists(root / "state"));
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
  // A relative value would resolve against the working folder, so that is where a stray folder
  // would appear.
  EXPECT_FALSE(std::filesystem::exists(work + "/relative"));
  EXPECT_FALSE(std::filesystem::exists(home + "/.local"));
}

TEST_F(LastRegion, WhatCannotBeRecalledStartsNothing) {
  RunResult result = run({"region", "--last-region", "-z"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: no region remembered yet\n");
  EXPECT_EQ(stand_ins.order(), Args{});

  std::filesystem::create_directories(folder());
  // Only the exact form the program writes is accepted: one rectangle and its line feed. Refused
  // are an empty file, a missing line feed, a width of 0, a leading space, a second line and plain
  // text.
  for (const std::string& content :
       {std::string(), std::string("5,6 7x8"), std::string("5,6 0x8\n"), std::string(" 5,6 7x8\n"),
        std::string("5,6 7x8\n9,9 1x1\n"), std::string("x\n")}) {
    SCOPED_TRACE(content);
    write_file(state_file(), content);
    result = run({"region", "--last-region", "-z"});
    EXPECT_EQ(result.status, 1);
    // A file that exists but cannot be used gets an error naming its path, unlike the "no region
    // remembered yet" of a missing one.
    EXPECT_EQ(result.err,
              "Error: the remembered region in " + state_file() + " is not a rectangle\n");
    EXPECT_EQ(stand_ins.order(), Args{});
  }
}

// What is there is one short line; anything else cannot hold the run.
TEST_F(LastRegion, ARememberedRegionThatIsNoShortFileStartsNothing) {
  std::filesystem::create_directories(folder());
  // The first 8 bytes are a valid line, so only the size, 4104 bytes against a limit of 4096, can
  // be the reason for refusing.
  write_file(state_file(), "5,6 7x8\n" + std::string(4096, ' '));
  RunResult result = run({"region", "--last-region", "-z"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: reading " + state_file() + "\n\nCaused by:\n    " + state_file() +
                            " is larger than 4096 bytes\n");
  // mkfifo fails if the name is already taken.
  std::filesystem::remove(state_file());
  // Nobody writes to this FIFO, so a plain blocking read would wait forever; the program has to
  // give up by itself, which makes this test take about 3 s.
  ASSERT_EQ(::mkfifo(state_file().c_str(), 0600), 0);
  result = run({"region", "--last-region", "-z"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: reading " + state_file() + "\n\nCaused by:\n    " + state_file() +
                            " gave nothing within 3 s\n");
  EXPECT_EQ(stand_ins.order(), Args{});
}

TEST_F(LastRegion, AFolderThatCannotBeMadeIsAWarning) {
  // A regular file takes the folder's name, so creating the folder fails with EEXIST, error 17.
  write_file(folder(), "not a folder");
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-o", out_dir});
  // Failing to remember the region does not fail the shot: the status is 0 and the usual programs
  // still run to the end.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, " WARN lumencrop::capture: could not remember the region: creating " +
                            folder() + ": File exists (os error 17)\n");
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "wl-copy", "notify-send"}));
}

TEST_F(LastRegion, WorksOnlyInRegionModeWithoutGeometry) {
  // The wrong mode, a rectangle given at the same time and a value for a flag that takes none are
  // usage errors with status 2, whereas a region that cannot be recalled gives 1.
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
