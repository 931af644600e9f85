// --record and --stop with a stand-in recorder: what it is asked to record
// in each mode, where the file goes, every way a recording stops, a
// recorder that does not end on SIGINT, the errors, and what the clipboard
// and the notification get afterwards.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "support/child_subreaper.h"
#include "support/lumencrop_fixture.h"
#include "support/temp_dir.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,
  "activeWorkspace":{"id":1,"name":"1"}},
 {"id":1,"name":"HDMI-A-1","x":1920,"y":0,"width":2560,"height":1440,"scale":2.0,"transform":0,
  "activeWorkspace":{"id":2,"name":"2"}}])";

constexpr const char* CLIENTS = R"([
 {"at":[100,200],"size":[300,400],"workspace":{"id":1},"stableId":"a1"}])";

// A recorder that writes a part of its file at once and the rest on SIGINT,
// as wf-recorder does; "ready" once SIGINT is caught.
constexpr const char* RECORDER = R"(trap 'kill $s 2>/dev/null; echo whole >> "$last"; exit 0' INT
echo frames > "$last"
echo ready > "$pfx.ready"
sleep 60 & s=$!
wait $s)";

// One that ignores SIGINT, as wf-recorder 0.3 on a still screen does.
constexpr const char* DEAF_RECORDER = R"(trap '' INT
echo frames > "$last"
echo ready > "$pfx.ready"
exec sleep 60)";

// ffmpeg copying its input (after -i) to its output (the last argument).
constexpr const char* FFMPEG = R"(in=
prev=
for a in "$@"; do [ "$prev" = -i ] && in=$a; prev=$a; done
{ cat "$in"; echo repaired; } > "$last")";

class Recording : public LumencropTest {
 public:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.add("wf-recorder", RECORDER);
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.clients.json", CLIENTS);
    stand_ins.set_data("hyprctl.activewindow.json", R"({"at":[100,200],"size":[300,400]})");
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":2,"name":"2"})");
    shots = root / "shots";
  }

  // Starts a recording and waits until the recorder is ready for SIGINT.
  RunningProgram start_recording(const Args& args, int recorder = 0) {
    RunningProgram program = start(args);
    EXPECT_TRUE(stand_ins.wait_for_record("wf-recorder", recorder, "ready"))
        << read_file_or_empty(program.err_path);
    return program;
  }

  RunResult stop() { return run({"--stop"}); }

  // The files in the save folder.
  std::vector<std::string> saved() const {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(shots)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(shots))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string recorded_file(int n = 0) const {
    const Args args = stand_ins.call("wf-recorder", n).args;
    return args.empty() ? std::string() : args.back();
  }

  std::string shots;
};

TEST_F(Recording, TheRecorderIsAskedForTheTargetOfEachMode) {
  struct Case {
    const char* name;
    Args args;
    Args target;  // the recorder's arguments before -f FILE
    std::function<void(Recording&)> prepare = [](Recording&) {};
  };
  const std::vector<Case> cases = {
      {"region by slurp", {"region"}, {"-g", "10,20 300x400"}},
      {"region given", {"region", "-g", "1,2 3x4"}, {"-g", "1,2 3x4"}},
      {"window by slurp",
       {"window"},
       {"-g", "100,200 300x400"},
       [](Recording& t) { t.stand_ins.set_data("slurp.out", "100,200 300x400\n"); }},
      {"active window", {"active-window"}, {"-g", "100,200 300x400"}},
      // A monitor by its name, so that the recorder takes all of it.
      {"output by slurp",
       {"output"},
       {"-o", "HDMI-A-1"},
       [](Recording& t) { t.stand_ins.set_data("slurp.out", "1920,0 1280x720\n"); }},
      {"output named", {"output", "-m", "DP-1"}, {"-o", "DP-1"}},
      {"active output", {"active-output"}, {"-o", "HDMI-A-1"}},
      {"output from a menu",
       {"output", "--menu"},
       {"-o", "HDMI-A-1"},
       [](Recording& t) {
         t.stand_ins.add("fuzzel", "grep '^HDMI-A-1 '");
         // Were slurp asked instead, its answer would not be a monitor.
         t.stand_ins.set_data("slurp.out", "10,20 300x400\n");
       }},
      {"with sound", {"region", "-g", "1,2 3x4", "--audio"}, {"-g", "1,2 3x4", "-a"}},
      {"record_command's own arguments",
       {"active-output"},
       {"-c", "libx264", "-o", "HDMI-A-1"},
       [](Recording& t) {
         t.write_config("record_command = [\"wf-recorder\", \"-c\", \"libx264\"]\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(*this);
    Args args = c.args;
    args.push_back("--record");
    RunningProgram program = start_recording(args);
    const RunResult stopped = stop();
    const RunResult result = finish(program);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    Args expected = c.target;
    expected.push_back("-f");
    expected.push_back(recorded_file());
    EXPECT_EQ(stand_ins.call("wf-recorder").args, expected);
    write_config("");
    std::filesystem::remove_all(stand_ins.log_dir());
    std::filesystem::create_directories(stand_ins.log_dir());
  }
}

// Named as shots are, ".mp4", never over a file that is there.
TEST_F(Recording, TheFileIsNamedAsAShotIsAndNeverReplaced) {
  RunningProgram program = start_recording({"region", "-o", shots, "--record"});
  ASSERT_EQ(stop().status, 0);
  ASSERT_EQ(finish(program).status, 0);
  const std::string first = recorded_file(0);
  EXPECT_TRUE(
      std::regex_match(first, std::regex(shots + "/\\d{4}-\\d{2}-\\d{2}-\\d{6}_lumencrop\\.mp4")))
      << first;
  EXPECT_EQ(read_file_or_empty(first), "frames\nwhole\n");

  // The same second's name is taken: the next numbered one.
  const std::string date = std::filesystem::path(first).filename().string().substr(0, 17);
  write_file(shots + "/" + date + "_lumencrop-1.mp4", "someone's");
  write_config("date_format = \"" + date + "\"\n");
  program = start_recording({"region", "-o", shots, "--record"}, 1);
  ASSERT_EQ(stop().status, 0);
  ASSERT_EQ(finish(program).status, 0);
  EXPECT_EQ(recorded_file(1), shots + "/" + date + "_lumencrop-2.mp4");
  EXPECT_EQ(read_file_or_empty(shots + "/" + date + "_lumencrop-1.mp4"), "someone's");

  // The user's own name is used as it is, once.
  program = start_recording({"region", "-o", shots, "-f", "talk.mp4", "--record"}, 2);
  ASSERT_EQ(stop().status, 0);
  ASSERT_EQ(finish(program).status, 0);
  EXPECT_EQ(recorded_file(2), shots + "/talk.mp4");
  const RunResult again = run({"region", "-o", shots, "-f", "talk.mp4", "--record"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "Error: " + shots + "/talk.mp4 exists: a recording never replaces a file\n");
  EXPECT_EQ(stand_ins.count("wf-recorder"), 3);
  EXPECT_EQ(read_file_or_empty(shots + "/talk.mp4"), "frames\nwhole\n");
}

// --stop, the same command again, each stop signal and record_limit stop
// the recording, which then finishes its file; --stop returns once it has.
TEST_F(Recording, EveryWayOfStoppingFinishesTheFile) {
  struct Case {
    const char* name;
    std::function<void(Recording&, RunningProgram&)> stop;
  };
  const Args args = {"region", "-g", "1,2 3x4", "-o", shots, "--record"};
  const std::vector<Case> cases = {
      {"--stop",
       [](Recording& t, RunningProgram&) {
         const RunResult stopped = t.stop();
         EXPECT_EQ(stopped.status, 0) << stopped.err;
         EXPECT_EQ(stopped.out + stopped.err, "");
         // Returned only once the recording had ended: its last
         // notification has been sent.
         EXPECT_EQ(t.stand_ins.count("notify-send"), 2);
       }},
      {"the same command again",
       [&args](Recording& t, RunningProgram&) {
         const RunResult again = t.run(args);
         EXPECT_EQ(again.status, 0) << again.err;
         EXPECT_EQ(t.stand_ins.count("wf-recorder"), 1);
         EXPECT_EQ(t.stand_ins.count("slurp"), 0);
       }},
      {"SIGINT", [](Recording&, RunningProgram& p) { ::kill(p.pid, SIGINT); }},
      {"SIGTERM", [](Recording&, RunningProgram& p) { ::kill(p.pid, SIGTERM); }},
      {"SIGHUP", [](Recording&, RunningProgram& p) { ::kill(p.pid, SIGHUP); }},
      {"record_limit", [](Recording&, RunningProgram&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(shots);
    std::filesystem::remove_all(stand_ins.log_dir());
    std::filesystem::create_directories(stand_ins.log_dir());
    write_config(std::string(c.name) == "record_limit" ? "record_limit = 1\n" : "");
    RunningProgram program = start_recording(args);
    c.stop(*this, program);
    const RunResult result = finish(program);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(read_file_or_empty(shots + "/" + saved()[0]), "frames\nwhole\n");
    EXPECT_EQ(stand_ins.count("wf-recorder"), 1);
    // The lock and the marker went with it: a new recording can start.
    EXPECT_FALSE(std::filesystem::exists(env["XDG_RUNTIME_DIR"] + "/lumencrop-recording"));
  }
}

TEST_F(Recording, StopWithoutARecordingFails) {
  RunResult result = stop();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: no recording in progress\n");
  // A marker its process left behind, unlocked, names no recording; the
  // pid in it (ours) is not signalled.
  write_file(env["XDG_RUNTIME_DIR"] + "/lumencrop-recording", std::to_string(::getpid()) + "\n");
  result = stop();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: no recording in progress\n");
  // A shot in progress is no recording: a second --record is refused as a
  // second shot is.
  stand_ins.add("slurp", "echo ready > \"$pfx.ready\"; exec sleep 60");
  RunningProgram shot = start({"region"});
  ASSERT_TRUE(stand_ins.wait_for_record("slurp", 0, "ready"));
  result = run({"region", "--record"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: another capture is in progress\n");
  ::kill(shot.pid, SIGTERM);
  finish(shot);
}

// After SIGINT the recorder has 3 s; one that still runs is ended and its
// file made whole by ffmpeg, or removed when that cannot be done.
TEST_F(Recording, ARecorderThatIgnoresSigintIsEndedAndItsFileMadeWhole) {
  stand_ins.add("wf-recorder", DEAF_RECORDER);
  stand_ins.add("ffmpeg", FFMPEG);
  RunningProgram program = start_recording({"region", "-g", "1,2 3x4", "-o", shots, "--record"});
  EXPECT_EQ(stop().status, 0);
  RunResult result = finish(program);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string file = recorded_file();
  EXPECT_EQ(stand_ins.call("ffmpeg").args,
            (Args{"-nostdin", "-v", "error", "-ignore_editlist", "1", "-i", file, "-c", "copy",
                  "-use_editlist", "0", "-f", "mp4", "-y", file + ".repaired"}));
  EXPECT_EQ(read_file_or_empty(file), "frames\nrepaired\n");
  EXPECT_EQ(saved().size(), 1u);
  EXPECT_TRUE(process_gone(std::stoi(stand_ins.record("wf-recorder", 0, "pid"))));

  struct Case {
    const char* name;
    std::function<void(Recording&)> prepare;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no ffmpeg", [](Recording& t) { std::filesystem::remove(t.bin + "/ffmpeg"); },
       "ffmpeg was not found on PATH"},
      {"ffmpeg failing",
       [](Recording& t) { t.stand_ins.add("ffmpeg", "echo 'moov atom not found' >&2; exit 1"); },
       "ffmpeg exited with exit status: 1: moov atom not found"},
  };
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(shots);
    c.prepare(*this);
    program = start_recording({"region", "-g", "1,2 3x4", "-o", shots, "--record"}, n++);
    EXPECT_EQ(stop().status, 0);
    result = finish(program);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Error: wf-recorder did not end within 3 s of SIGINT and its file could not be "
              "made whole; the recording was removed\n\nCaused by:\n    " +
                  c.reason + "\n");
    EXPECT_EQ(saved(), Args{});
  }
}

TEST_F(Recording, FailuresLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<void(Recording&)> prepare;
    bool starts;  // whether the recorder is started at all
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no recorder", [](Recording& t) { std::filesystem::remove(t.bin + "/wf-recorder"); }, false,
       "Error: --record needs wf-recorder, which was not found on PATH\n"},
      {"another recorder missing",
       [](Recording& t) { t.write_config("record_command = [\"wl-screenrec\"]\n"); }, false,
       "Error: --record needs wl-screenrec, which was not found on PATH\n"},
      {"the recorder failing by itself",
       [](Recording& t) {
         t.stand_ins.add("wf-recorder",
                         "echo frames > \"$last\"; printf 'starting\\nfailed to connect\\n' >&2; "
                         "exit 1");
       },
       true, "failed to connect\nError: wf-recorder exited with exit status: 1\n"},
      {"an empty file",
       [](Recording& t) {
         t.stand_ins.add("wf-recorder", R"(trap ': > "$last"; exit 0' INT
: > "$last"; echo ready > "$pfx.ready"; sleep 60 & wait $!)");
       },
       true, "Error: wf-recorder wrote nothing to {file}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(stand_ins.log_dir());
    std::filesystem::create_directories(stand_ins.log_dir());
    write_config("");
    stand_ins.add("wf-recorder", RECORDER);
    c.prepare(*this);
    RunningProgram program = start({"region", "-o", shots, "--record"});
    if (std::string(c.name) == "an empty file") {
      ASSERT_TRUE(stand_ins.wait_for_record("wf-recorder", 0, "ready"));
      EXPECT_EQ(stop().status, 0);
    }
    const RunResult result = finish(program);
    EXPECT_EQ(result.status, 1);
    std::string err = c.err;
    if (const auto at = err.find("{file}"); at != std::string::npos)
      err.replace(at, 6, recorded_file());
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(stand_ins.count("wf-recorder"), c.starts ? 1 : 0);
    // Checked before anything starts.
    if (!c.starts) {
      EXPECT_EQ(stand_ins.count("slurp"), 0);
    }
    EXPECT_EQ(saved(), Args{});
  }
}

// The recording's URI on the clipboard, one notification while it records
// and one when it is saved; -s silences both, -p prints the path.
TEST_F(Recording, TheClipboardGetsTheFileUriAndTheNotificationsSayWhatHappened) {
  RunningProgram program = start_recording({"region", "-o", shots, "-f", "a&<b>.mp4", "--record"});
  ASSERT_EQ(stop().status, 0);
  RunResult result = finish(program);
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(stand_ins.count("wl-copy"), 1);
  EXPECT_EQ(stand_ins.call("wl-copy").args, (Args{"--type", "text/uri-list"}));
  // Every byte but the unreserved ones and "/" percent-encoded.
  EXPECT_EQ(stand_ins.call("wl-copy").input, "file://" + shots + "/a%26%3Cb%3E.mp4\r\n");
  ASSERT_EQ(stand_ins.count("notify-send"), 2);
  EXPECT_EQ(stand_ins.call("notify-send", 0).args,
            (Args{"-t", "5000", "-a", "lumencrop", "--", "Recording",
                  "Stop it with lumencrop --stop or the same keys again"}));
  EXPECT_EQ(stand_ins.call("notify-send", 1).args,
            (Args{"Recording saved", "Saved to <i>" + shots + "/a&amp;&lt;b&gt;.mp4</i>", "-t",
                  "5000", "-a", "lumencrop"}));
  // No freeze, ever.
  EXPECT_EQ(stand_ins.count("hyprpicker"), 0);

  std::filesystem::remove_all(stand_ins.log_dir());
  std::filesystem::create_directories(stand_ins.log_dir());
  write_config("freeze = true\n");
  program = start_recording({"region", "-o", shots, "-s", "-p", "--record"});
  ASSERT_EQ(stop().status, 0);
  result = finish(program);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, recorded_file() + "\n");
  EXPECT_EQ(stand_ins.count("notify-send"), 0);
  EXPECT_EQ(stand_ins.count("hyprpicker"), 0);
  EXPECT_EQ(stand_ins.count("wl-copy"), 1);
}

// With notification_actions the saved recording's notification offers to
// open it and show it in its folder, as a saved shot's does.
TEST_F(Recording, NotificationActionsAreOfferedForTheRecording) {
  const ChildSubreaper subreaper;
  write_config("notification_actions = true\n");
  RunningProgram program = start_recording({"region", "-o", shots, "-f", "talk.mp4", "--record"});
  ASSERT_EQ(stop().status, 0);
  ASSERT_EQ(finish(program).status, 0);
  // Sent by the watcher the run let go.
  ASSERT_TRUE(stand_ins.wait_until_started("notify-send", 1));
  EXPECT_EQ(stand_ins.call("notify-send", 1).args,
            (Args{"Recording saved", "Saved to <i>" + shots + "/talk.mp4</i>", "-t", "5000", "-a",
                  "lumencrop", "--action=default=Open", "--action=folder=Show in folder"}));
  const std::string watcher = stand_ins.record("notify-send", 1, "ppid");
  ASSERT_FALSE(watcher.empty());
  EXPECT_TRUE(subreaper.reap(std::stoi(watcher), std::chrono::seconds(10)));
}

TEST_F(Recording, OptionsThatMakeNoVideoAreUsageErrors) {
  struct Case {
    Args args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"all-outputs", "--record"},
       "--record works only in the region, window, output, active-window and active-output "
       "modes"},
      {{"region", "--record", "--freeze"}, "--record excludes --freeze"},
      {{"region", "--record", "-c"}, "--record excludes --clipboard-only"},
      {{"region", "--record", "--raw"}, "--record excludes --raw"},
      {{"region", "--record", "--ocr"}, "--record excludes --ocr"},
      {{"region", "--record", "--qr"}, "--record excludes --qr"},
      {{"region", "--record", "-t", "jpeg"}, "--record excludes --type"},
      {{"region", "--audio"}, "--audio requires --record"},
      {{"region", "--stop"}, "--stop excludes MODE"},
      {{"--stop", "--record"}, "--stop excludes --record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "error: " + c.message);
  }
  EXPECT_EQ(stand_ins.order(), Args{});
}

}  // namespace
}  // namespace lumencrop::testing
