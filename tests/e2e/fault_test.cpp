// Outside programs that misbehave, lumencrop started by a launcher that
// leaves signals ignored, and lumencrop itself being ended from outside:
// whatever happens, the run ends with its proper status and report, no
// process it started is left running (no frozen screen, no zombie) and no
// file is left behind but the screenshot.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/child_subreaper.h"
#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* MONITORS =
    R"([{"x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,)"
    R"("activeWorkspace":{"id":1}}])";
constexpr const char* ACTIVE_WINDOW = R"({"at":[10,20],"size":[300,400]})";

// The sanitizers' runtime handles the synchronous faults itself and needs
// more address space than a limit leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// A process that has ended, reaped or not: whoever inherited it may not
// have reaped it yet.
bool process_ended(pid_t pid) {
  if (process_gone(pid)) return true;
  const std::string stat = read_file_or_empty(fmt::format("/proc/{}/stat", pid));
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0;
}

// A `clients` answer whose box list ("10,20 300x400" per window) is larger
// than a pipe holds, so writing it to a slurp that has closed its input
// fails however quickly slurp does so.
std::string many_clients() {
  std::string json = "[";
  for (int i = 0; i < 8000; ++i) {
    json += fmt::format("{}{{\"at\":[10,20],\"size\":[300,400],\"workspace\":{{\"id\":1}}}}",
                        i == 0 ? "" : ",");
  }
  return json + "]";
}

// Every regular file below `dir`, relative to it, sorted; empty when `dir`
// does not exist.
Args files_below(const std::string& dir) {
  Args files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_directory()) files.push_back(it->path().lexically_relative(dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Faults : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.clients.json",
                       R"([{"at":[10,20],"size":[300,400],"workspace":{"id":1}}])");
    stand_ins.set_data("hyprctl.activewindow.json", ACTIVE_WINDOW);
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1})");
    out_dir = root / "shots";
  }

  // The arguments for a run of lumencrop through the launcher with its
  // `options` (see support/launcher.cpp).
  Args launched(const Args& options, const Args& args) {
    program = LUMENCROP_TEST_LAUNCHER;
    Args all = options;
    all.push_back("--");
    all.push_back(LUMENCROP_BINARY);
    for (const auto& arg : with_out_dir(args)) all.push_back(arg);
    return all;
  }

  // The pids of every stand-in started so far, each recorded by the stand-in
  // itself as its first act.
  std::vector<pid_t> started_pids() const {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator(stand_ins.log_dir())) {
      if (entry.path().extension() != ".pid") continue;
      const std::string text = read_file_or_empty(entry.path());
      if (!text.empty()) pids.push_back(std::stoi(text));
    }
    return pids;
  }

  // Every started stand-in has ended and been reaped. A process whose parent
  // died is reaped by init, so give that a moment.
  void expect_no_process_left() const {
    for (const pid_t pid : started_pids()) {
      const auto deadline = Clock::now() + 2s;
      while (!process_gone(pid) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(process_gone(pid)) << "process " << pid << " is still there";
    }
  }

  // The save directory holds the screenshot or nothing, and the working
  // directory nothing at all.
  void expect_only_screenshot(bool saved) const {
    EXPECT_EQ(files_below(out_dir), saved ? Args{"shot.png"} : Args{});
    if (saved) {
      EXPECT_EQ(read_file_or_empty(out_dir + "/shot.png"), fake_png());
    }
    EXPECT_EQ(files_below(work), Args{});
  }

  Args with_out_dir(Args args) const {
    for (auto& arg : args) {
      if (arg == "OUT") arg = out_dir;
    }
    return args;
  }

 public:
  std::string out_dir;
};

// One misbehaving outside program. Runs that save do so as OUT/shot.png.
struct FaultCase {
  const char* name;
  Args args;
  std::function<void(Faults&)> arrange;
  int status;
  std::string report;  // "OUT" stands for the save directory
  bool saved;          // whether the screenshot is on disk afterwards
  double min_seconds = 0;
  double max_seconds = 20;
};

// Test names in failure listings instead of the bytes of the case.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class OutsideProgramFaults : public Faults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OutsideProgramFaults, EndTheRunCleanly) {
  const FaultCase& c = GetParam();
  c.arrange(*this);
  const auto started = Clock::now();
  const RunResult result = run(with_out_dir(c.args));
  const std::chrono::duration<double> took = Clock::now() - started;

  EXPECT_EQ(result.status, c.status) << result.err;
  std::string report = c.report;
  if (const auto at = report.find("OUT"); at != std::string::npos) report.replace(at, 3, out_dir);
  EXPECT_EQ(result.err, report);
  EXPECT_EQ(result.out, "");
  EXPECT_GE(took.count(), c.min_seconds);
  EXPECT_LE(took.count(), c.max_seconds);
  expect_no_process_left();
  expect_only_screenshot(c.saved);
}

const Args SAVE_ACTIVE_WINDOW{"active-window", "-o", "OUT", "-f", "shot.png"};
const Args SAVE_REGION{"region", "-o", "OUT", "-f", "shot.png"};
const Args SAVE_WINDOW{"window", "-o", "OUT", "-f", "shot.png"};
const Args COPY_REGION{"region", "-c", "-o", "OUT", "-f", "shot.png"};
const Args FROZEN_REGION{"region", "-z", "-o", "OUT", "-f", "shot.png"};

const std::string QUERY_FAILED = "Error: running/parsing hyprctl activewindow\n";
const std::string CANCELLED = "Error: selection cancelled\n";
const std::string SLURP_GONE =
    "Error: writing to slurp\n\nCaused by:\n    Broken pipe (os error 32)\n";

std::function<void(Faults&)> replace(const char* name, const char* body) {
  return [name, body](Faults& t) { t.stand_ins.add(name, body); };
}

// A grim that never ends, with the shortest capture_timeout: it leaves a
// process of its own in the background, writes part of an image into the
// file it was given, or into wl-copy's pipe, and waits for ever.
constexpr const char* GRIM_NEVER_ENDS =
    R"(sh -c 'echo $$ > "$0"; exec sleep 60' "$pfx.background.pid" &
if [ "$last" != - ]; then printf 'part' > "$last"; elif [ -p /dev/stdout ]; then printf 'part'; fi
exec sleep 60)";

std::function<void(Faults&)> grim_never_ends() {
  return [](Faults& t) {
    t.write_config("capture_timeout = 1000\n");
    t.stand_ins.add("grim", GRIM_NEVER_ENDS);
  };
}

const std::string GRIM_UNFINISHED = "Error: grim did not finish within 1000 ms\n";

std::function<void(Faults&)> slurp_among_many_windows(const char* body) {
  return [body](Faults& t) {
    t.stand_ins.set_data("hyprctl.clients.json", many_clients());
    t.stand_ins.add("slurp", body);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OutsideProgramFaults,
    ::testing::Values(
        // hyprctl: every failure is the one query error, within the limit.
        FaultCase{"HyprctlHangs", SAVE_ACTIVE_WINDOW, replace("hyprctl", "exec sleep 10"), 1,
                  QUERY_FAILED, false, 3, 6},
        FaultCase{"HyprctlClosesItsOutputAndStays", SAVE_ACTIVE_WINDOW,
                  replace("hyprctl", "exec >&- 2>&-; exec sleep 10"), 1, QUERY_FAILED, false, 3, 6},
        // It answers and exits, but leaves a process holding its output.
        FaultCase{
            "HyprctlBackgroundChildHoldsItsOutput", SAVE_ACTIVE_WINDOW,
            replace("hyprctl", R"(sh -c 'echo $$ > "$0"; exec sleep 30' "$pfx.background.pid" &)"
                               "\n"
                               R"(cat "$data/hyprctl.$2.json")"),
            1, QUERY_FAILED, false, 3, 6},
        FaultCase{"HyprctlCrashes", SAVE_ACTIVE_WINDOW, replace("hyprctl", "kill -SEGV $$"), 1,
                  QUERY_FAILED, false},
        FaultCase{"HyprctlPrintsGarbage", SAVE_ACTIVE_WINDOW,
                  replace("hyprctl", R"(printf '\377{"at":[1,'; exit 0)"), 1, QUERY_FAILED, false},
        FaultCase{"HyprctlPrintsTenMegabytesOfGarbage", SAVE_ACTIVE_WINDOW,
                  replace("hyprctl", R"(head -c 10000000 /dev/zero | tr '\0' x)"), 1, QUERY_FAILED,
                  false},
        FaultCase{"HyprctlPrintsTenMegabytesOfNesting", SAVE_ACTIVE_WINDOW,
                  replace("hyprctl", R"(head -c 10000000 /dev/zero | tr '\0' '[')"), 1,
                  QUERY_FAILED, false},
        // Each stream keeps at most 16 MiB: a tool writing without end is
        // killed as soon as it has written more.
        FaultCase{"HyprctlWritesWithoutEnd", SAVE_ACTIVE_WINDOW, replace("hyprctl", "exec yes"), 1,
                  QUERY_FAILED, false, 0, 2},
        FaultCase{"HyprctlWritesWithoutEndToItsErrorStream", SAVE_ACTIVE_WINDOW,
                  replace("hyprctl", "exec yes >&2"), 1, QUERY_FAILED, false, 0, 2},
        // Drained while it runs: a long answer is read whole.
        FaultCase{
            "HyprctlPrintsATenMegabyteAnswer", SAVE_ACTIVE_WINDOW,
            replace("hyprctl",
                    R"(head -c 10000000 /dev/zero | tr '\0' ' '; cat "$data/hyprctl.$2.json")"),
            0, "", true},
        // slurp
        FaultCase{"SlurpKilledBySignal", SAVE_REGION, replace("slurp", "kill -TERM $$"), 1,
                  CANCELLED, false},
        FaultCase{"SlurpExitsWithOne", SAVE_WINDOW, replace("slurp", "record_stdin; exit 1"), 1,
                  CANCELLED, false},
        FaultCase{"SlurpPrintsGarbage", SAVE_WINDOW,
                  replace("slurp", R"(record_stdin; printf '\377\376 garbage')"), 1,
                  "Error: invalid xy\n", false},
        FaultCase{"SlurpClosesItsInputAndSucceeds", SAVE_WINDOW,
                  slurp_among_many_windows("exec 0<&-; echo 10,20 300x400"), 1, SLURP_GONE, false},
        FaultCase{"SlurpClosesItsInputAndFails", SAVE_WINDOW,
                  slurp_among_many_windows("exec 0<&-; exit 1"), 1, SLURP_GONE, false},
        FaultCase{"SlurpClosesItsInputAndStays", SAVE_WINDOW,
                  slurp_among_many_windows("exec 0<&-; exec sleep 10"), 1, SLURP_GONE, false, 0, 5},
        // grim
        FaultCase{"GrimExitsWithOne", SAVE_REGION, replace("grim", "exit 1"), 1,
                  "Error: grim exited with exit status: 1\n", false},
        FaultCase{"GrimKilled", SAVE_REGION, replace("grim", "kill -KILL $$"), 1,
                  "Error: grim exited with signal: 9\n", false},
        FaultCase{"GrimWritesNothing", SAVE_REGION, replace("grim", "exit 0"), 1,
                  "Error: reading OUT/shot.png\n\nCaused by:\n"
                  "    No such file or directory (os error 2)\n",
                  false},
        FaultCase{"GrimExitsWithOneClipboardOnly", COPY_REGION, replace("grim", "exit 1"), 1,
                  "Error: grim exited with exit status: 1\n", false},
        FaultCase{"GrimKilledClipboardOnly", COPY_REGION, replace("grim", "kill -KILL $$"), 1,
                  "Error: grim exited with signal: 9\n", false},
        // A grim past capture_timeout is ended with what it started, the
        // freeze released, and the file it began removed.
        FaultCase{"GrimNeverEnds", SAVE_REGION, grim_never_ends(), 1, GRIM_UNFINISHED, false, 1, 5},
        FaultCase{"GrimNeverEndsWithADatedName",
                  {"region", "-o", "OUT"},
                  grim_never_ends(),
                  1,
                  GRIM_UNFINISHED,
                  false,
                  1,
                  5},
        FaultCase{"GrimNeverEndsClipboardOnly", COPY_REGION, grim_never_ends(), 1, GRIM_UNFINISHED,
                  false, 1, 5},
        FaultCase{"GrimNeverEndsWhileFrozen", FROZEN_REGION, grim_never_ends(), 1, GRIM_UNFINISHED,
                  false, 1, 5},
        FaultCase{"GrimNeverEndsRaw",
                  {"region", "--raw"},
                  grim_never_ends(),
                  1,
                  GRIM_UNFINISHED,
                  false,
                  1,
                  5},
        // wl-copy takes 100 bytes of the image and goes.
        FaultCase{"WlCopyStopsReadingWhileSaving", SAVE_REGION,
                  replace("wl-copy", "dd bs=1 count=100 of=/dev/null 2>/dev/null"), 1,
                  "Error: piping to wl-copy\n\nCaused by:\n    Broken pipe (os error 32)\n", true},
        // grim then writes into a pipe nobody reads and dies of SIGPIPE,
        // whose default it was started with.
        FaultCase{"WlCopyStopsReadingClipboardOnly", COPY_REGION,
                  [](Faults& t) {
                    t.stand_ins.add("wl-copy", "dd bs=1 count=100 of=/dev/null 2>/dev/null");
                    t.stand_ins.add("grim", R"(exec cat "$data/image.png")");
                  },
                  1, "Error: piping to wl-copy\n\nCaused by:\n    Broken pipe (os error 32)\n",
                  false},
        // Notifications and the freeze are optional: the run succeeds.
        FaultCase{"NotifySendMissing", SAVE_REGION,
                  [](Faults& t) { std::filesystem::remove(t.bin + "/notify-send"); }, 0, "", true},
        FaultCase{"NotifySendHangsASecond", SAVE_REGION, replace("notify-send", "sleep 1"), 0, "",
                  true, 1},
        // A notification server that never answers is given up on.
        FaultCase{"NotifySendNeverEnds", SAVE_REGION, replace("notify-send", "exec sleep 60"), 0,
                  "", true, 3, 6},
        FaultCase{"NotifySendNeverEndsWhileFrozen", FROZEN_REGION,
                  replace("notify-send", "exec sleep 60"), 0, "", true, 3, 6},
        FaultCase{"HyprpickerExitsAtOnce", FROZEN_REGION, replace("hyprpicker", "exit 0"), 0, "",
                  true},
        FaultCase{"HyprpickerIgnoresSigterm", FROZEN_REGION,
                  replace("hyprpicker", "trap '' TERM; exec sleep 60"), 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the user named that was there before is theirs: a grim past its
// time leaves it, and nothing is copied or announced.
TEST_F(Faults, GrimPastItsTimeLeavesAFileThatWasThere) {
  write_config("capture_timeout = 1000\n");
  stand_ins.add("grim", "exec sleep 60");
  std::filesystem::create_directories(out_dir);
  write_file(out_dir + "/shot.png", "mine");
  const RunResult result = run(with_out_dir(SAVE_REGION));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, GRIM_UNFINISHED);
  EXPECT_EQ(read_file_or_empty(out_dir + "/shot.png"), "mine");
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim"}));
  expect_no_process_left();
}

// wl-copy is ended before grim, so the half image never reaches its end of
// input and the clipboard.
TEST_F(Faults, GrimPastItsTimeCopiesNothing) {
  grim_never_ends()(*this);
  stand_ins.add("wl-copy", R"(record_stdin; echo > "$pfx.copied")");
  const RunResult result = run(with_out_dir(COPY_REGION));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, GRIM_UNFINISHED);
  expect_no_process_left();
  EXPECT_FALSE(path_exists(stand_ins.log_dir() + "/wl-copy.0.copied"));
}

// With a box list that fits in the pipe, whether slurp closed its input
// before or after lumencrop wrote it is a matter of timing: either the write
// fails or slurp's answer is used. Both end cleanly.
TEST_F(Faults, SlurpClosingItsInputEarlyWithAShortListEndsEitherWay) {
  stand_ins.add("slurp", "exec 0<&-; echo 10,20 300x400");
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(out_dir);
    const RunResult result = run(with_out_dir(SAVE_WINDOW));
    if (result.status == 0) {
      EXPECT_EQ(result.err, "");
      expect_only_screenshot(true);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, SLURP_GONE);
      expect_only_screenshot(false);
    }
  }
  expect_no_process_left();
}

// lumencrop ended by SIGTERM or SIGINT while one step's program runs.
struct StepCase {
  const char* name;
  Args args;
  const char* program;  // the step's program, made to hang
  bool saved;           // the screenshot exists by then
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

// The test process takes lumencrop's orphans: a child that only the
// parent-death signal ended stays there, a zombie, and is not gone.
class TerminationDuringStep : public Faults,
                              public ::testing::WithParamInterface<std::tuple<StepCase, int>> {
 protected:
  ChildSubreaper subreaper;
};

TEST_P(TerminationDuringStep, EndsByTheSignalAndTakesItsChildrenAlong) {
  const auto& [step, signal] = GetParam();
  stand_ins.add(step.program, "exec sleep 60");
  if (std::string(step.program) == "hyprpicker") {
    // The signal comes during the settle pause or, at the latest, here.
    stand_ins.add("slurp", "exec sleep 60");
  }
  RunningProgram program = start(with_out_dir(step.args));
  ASSERT_TRUE(stand_ins.wait_until_started(step.program));
  // Every step freezes; hyprpicker must have recorded its pid to be checked.
  ASSERT_TRUE(stand_ins.wait_until_started("hyprpicker"));
  ::kill(program.pid, signal);
  const auto sent = Clock::now();
  const RunResult result = finish(program);

  EXPECT_EQ(result.status, 128 + signal);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(Clock::now() - sent, 3s);
  expect_no_process_left();
  expect_only_screenshot(step.saved);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, TerminationDuringStep,
    ::testing::Combine(
        ::testing::Values(
            StepCase{"FreezePause", FROZEN_REGION, "hyprpicker", false},
            StepCase{"Query", {"window", "-z", "-o", "OUT", "-f", "shot.png"}, "hyprctl", false},
            StepCase{"Selection", FROZEN_REGION, "slurp", false},
            StepCase{"Capture", FROZEN_REGION, "grim", false},
            // The dated name is taken before grim starts; it goes again.
            StepCase{"Capture_DatedName", {"region", "-z", "-o", "OUT"}, "grim", false},
            StepCase{"Capture_ClipboardOnly",
                     {"region", "-z", "-c", "-o", "OUT", "-f", "shot.png"},
                     "grim",
                     false},
            StepCase{"Copy", FROZEN_REGION, "wl-copy", true},
            StepCase{"Copy_ClipboardOnly",
                     {"region", "-z", "-c", "-o", "OUT", "-f", "shot.png"},
                     "wl-copy",
                     false},
            StepCase{"Notification", FROZEN_REGION, "notify-send", true}),
        ::testing::Values(SIGTERM, SIGINT)),
    [](const auto& info) {
      const int signal = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) +
             (signal == SIGTERM ? "_Sigterm" : "_Sigint");
    });

// hyprctl leads a process group of its own: what it left running in the
// background there is killed with it when lumencrop is ended meanwhile,
// though no parent-death signal reaches it.
TEST_F(Faults, TerminationDuringAQueryEndsWhatHyprctlLeftInTheBackground) {
  const ChildSubreaper subreaper;
  stand_ins.add("hyprctl", R"(sleep 60 & echo $! > "$pfx.background"; exec sleep 60)");
  RunningProgram program = start(with_out_dir(SAVE_ACTIVE_WINDOW));
  const auto deadline = Clock::now() + 10s;
  std::string background;
  while ((background.empty() || background.back() != '\n') && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    background = stand_ins.record("hyprctl", 0, "background");
  }
  ASSERT_FALSE(background.empty()) << "hyprctl started nothing in the background";
  ::kill(program.pid, SIGTERM);
  const RunResult result = finish(program);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.err, "");

  // Orphaned when hyprctl went, so ours to reap.
  const std::optional<int> status = subreaper.reap(std::stoi(background), 2000ms);
  ASSERT_TRUE(status.has_value()) << "the background process is still running";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << *status;
  expect_no_process_left();
}

// An exception that escapes (here: no memory left for the pixels of an
// image larger than the address space allows) still unwinds the stack: the
// run ends with status 1 and a report, after the freeze has been released
// and every child reaped.
TEST_F(Faults, EscapedExceptionIsReportedAfterTheFreezeIsReleased) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
#endif
  const std::string limited = root / "limited";
  write_file(limited,
             "#!/bin/sh\nulimit -v 300000\nexec '" + std::string(LUMENCROP_BINARY) + "' \"$@\"\n",
             0755);
  program = limited;
  // 15000x15000 pixels: 675 MB of rows, within what a PPM may announce.
  stand_ins.add("grim", "printf 'P6\\n15000 15000\\n255\\n'; exec head -c 100000000 /dev/zero");
  Args args = with_out_dir(FROZEN_REGION);
  args.insert(args.end(), {"--png-encoder", "lumencrop"});
  const RunResult result = run(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: unexpected failure\n\nCaused by:\n    std::bad_alloc\n");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprpicker", "hyprctl", "slurp", "grim"}));
  expect_no_process_left();
  expect_only_screenshot(false);
}

// Under an address-space limit a runaway hyprctl still ends in the query's
// own report, not in an exhausted memory.
TEST_F(Faults, HyprctlWritingWithoutEndUnderAnAddressSpaceLimitIsAQueryFailure) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
  stand_ins.add("hyprctl", "exec yes");
  const auto started = Clock::now();
  const RunResult result =
      run(launched({"--address-space", "1000000000"}, {"active-window", "-z", "-o", "OUT"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, QUERY_FAILED);
  EXPECT_LT(Clock::now() - started, 2s);
  expect_no_process_left();
  expect_only_screenshot(false);
}

// A launcher that ignores SIGCHLD (to be rid of zombies) must not keep
// lumencrop from waiting for its children: every mode still captures, and
// the freeze still ends.
class IgnoredChildSignal : public Faults, public ::testing::WithParamInterface<const char*> {};

TEST_P(IgnoredChildSignal, EveryModeSucceedsAndTheFreezeEnds) {
  const RunResult result = run(launched({"--ignore", std::to_string(SIGCHLD)},
                                        {GetParam(), "-z", "-o", "OUT", "-f", "shot.png"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.count("hyprpicker"), 1);
  expect_no_process_left();
  expect_only_screenshot(true);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, IgnoredChildSignal,
                         ::testing::Values("region", "window", "output", "active-window",
                                           "active-output"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// The ignored set in a `signals` record without the signals the C library
// keeps for itself (between the classic and the real-time ones), which no
// program can set back: the test's own launcher started with them ignored.
std::string ignored_outside_the_library(const std::string& record) {
  const auto at = record.find("SigIgn: ");
  if (at == std::string::npos) return "<no SigIgn>";
  std::uint64_t ignored = std::stoull(record.substr(at + 8, 16), nullptr, 16);
  for (int sig = 32; sig < SIGRTMIN; ++sig) ignored &= ~(std::uint64_t{1} << (sig - 1));
  return fmt::format("{:016x}", ignored);
}

// Whatever the launcher left ignored stays with lumencrop, not with the
// programs it starts: each of them starts with no signal ignored or blocked.
TEST_F(Faults, SignalsIgnoredByTheLauncherAreDefaultInEveryChild) {
  Args options;
  for (const int sig : {SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGALRM}) {
    options.push_back("--ignore");
    options.push_back(std::to_string(sig));
  }
  const RunResult result = run(launched(options, {"window", "-z", "-o", "OUT", "-f", "shot.png"}));
  ASSERT_EQ(result.status, 0) << result.err;
  const Args programs{"hyprpicker", "hyprctl", "slurp", "grim", "wl-copy", "notify-send"};
  for (const auto& name : programs) {
    ASSERT_GE(stand_ins.count(name), 1) << name;
    for (int n = 0; n < stand_ins.count(name); ++n) {
      const std::string record = stand_ins.record(name, n, "signals");
      EXPECT_EQ(record.substr(0, 25), "SigBlk: 0000000000000000\n") << name << " " << n;
      EXPECT_EQ(ignored_outside_the_library(record), "0000000000000000") << name << " " << n;
    }
  }
}

// Every signal whose default action ends a process, not only SIGTERM and
// SIGINT, takes the children along before lumencrop ends by it.
class FatalSignalDuringSelection : public Faults, public ::testing::WithParamInterface<int> {
 protected:
  ChildSubreaper subreaper;
};

TEST_P(FatalSignalDuringSelection, EndsByTheSignalAndTakesItsChildrenAlong) {
  const int signal = GetParam();
  if (SANITIZED && (signal == SIGSEGV || signal == SIGBUS)) {
    GTEST_SKIP() << "the sanitizers' runtime reports this signal itself";
  }
  stand_ins.add("slurp", "exec sleep 60");
  RunningProgram program = start(launched({"--no-core"}, FROZEN_REGION));
  ASSERT_TRUE(stand_ins.wait_until_started("slurp"));
  // Its shell may record itself after slurp's has.
  ASSERT_TRUE(stand_ins.wait_until_started("hyprpicker"));
  ::kill(program.pid, signal);
  const RunResult result = finish(program);

  EXPECT_EQ(result.status, 128 + signal);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprpicker", "hyprctl", "slurp"}));
  // Killed and reaped by lumencrop itself, so gone at once: one that died
  // afterwards, by the parent-death signal, is the subreaper's zombie.
  for (const pid_t pid : started_pids()) EXPECT_TRUE(process_gone(pid)) << pid;
  expect_only_screenshot(false);
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, FatalSignalDuringSelection,
                         ::testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT, SIGSEGV,
                                           SIGBUS, SIGXCPU, SIGVTALRM, SIGRTMIN + 1),
                         [](const auto& info) {
                           return std::string(info.param >= SIGRTMIN ? "RealTime"
                                                                     : sigabbrev_np(info.param));
                         });

// SIGKILL cannot be caught: the children end with lumencrop through the
// death signal they were started with.
TEST_F(Faults, KilledDuringAFrozenSelectionTheChildrenEndWithinASecond) {
  stand_ins.add("slurp", "exec sleep 60");
  RunningProgram program = start(with_out_dir(FROZEN_REGION));
  ASSERT_TRUE(stand_ins.wait_until_started("slurp"));
  ::kill(program.pid, SIGKILL);
  const RunResult result = finish(program);
  EXPECT_EQ(result.status, 128 + SIGKILL);

  const auto deadline = Clock::now() + 1s;
  for (const auto& name : {"hyprpicker", "slurp"}) {
    const pid_t pid = std::stoi(stand_ins.record(name, 0, "pid"));
    while (!process_ended(pid) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(process_ended(pid)) << name << " is still running";
  }
}

}  // namespace
}  // namespace lumencrop::testing
