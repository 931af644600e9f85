// Notifications with actions: the run hands the notification to a watcher
// of its own and ends at once; the watcher, on its own and holding nothing
// of the run's, starts what the user chose, or nothing, and is gone by its
// limit at the latest.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_subreaper.h"
#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Notes what its parent (the watcher) holds (then "watcher_noted": the notes
// are complete), then waits until the test lets it answer (a file "release" in the data directory;
// a minute at most) and prints the canned answer, as notify-send prints the chosen action's name. A
// sleeping child holds its output meanwhile, as a helper of a real one could.
constexpr const char* NOTIFY_SEND = R"sh(printf '%s\n' "$(readlink /proc/$PPID/fd/0)" \
  "$(readlink /proc/$PPID/fd/1)" "$(readlink /proc/$PPID/fd/2)" > "$pfx.watcher_streams"
cut -d' ' -f6 /proc/$PPID/stat > "$pfx.watcher_session"
ls -l /proc/$PPID/fd > "$pfx.watcher_fds"
echo > "$pfx.watcher_noted"
if [ -f "$data/hold" ]; then
  sleep 120 & sleeper=$!
  echo $sleeper > "$pfx.sleeper"
  tries=0
  while [ ! -f "$data/release" ] && [ $tries -lt 6000 ]; do sleep 0.01; tries=$((tries + 1)); done
  kill $sleeper
fi
cat "$data/answer" 2>/dev/null
exit 0)sh";

// Answers whether a file manager owns its bus name as dbus-send does.
constexpr const char* DBUS_SEND = R"sh(case "$5" in
  org.freedesktop.DBus.NameHasOwner) printf '   boolean %s\n' "$(cat "$data/owner")" ;;
esac)sh";

const Args OWNER_QUERY{"--session",
                       "--print-reply=literal",
                       "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.NameHasOwner",
                       "string:org.freedesktop.FileManager1"};

class NotificationActions : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.add("notify-send", NOTIFY_SEND);
    stand_ins.add("dbus-send", DBUS_SEND);
    stand_ins.set_data("owner", "false");
    for (const char* name : {"xdg-open", "editor"}) stand_ins.add(name, "exit 0");
    // Spaces and a comma: the bus gets them encoded, the programs as they are.
    out_dir = root / "my shots";
    path = out_dir + "/shot 1,2.png";
  }

  // A test that failed half way leaves no notify-send waiting behind.
  void TearDown() override { write_file(stand_ins.data_dir() + "/release", ""); }

  // The notify-send arguments of a saved shot without and with an editor.
  Args expected_notification(bool with_edit) const {
    Args args{"Screenshot",
              "Saved to <i>" + path + "</i>",
              "-t",
              "5000",
              "-a",
              "lumencrop",
              "-i",
              path,
              "--action=default=Open",
              "--action=folder=Show in folder"};
    if (with_edit) args.emplace_back("--action=edit=Edit");
    return args;
  }

  // The pid of the watcher that started the n-th notify-send.
  pid_t watcher(int n = 0) const {
    EXPECT_TRUE(stand_ins.wait_until_started("notify-send", n));
    const std::string text = stand_ins.record("notify-send", n, "ppid");
    return text.empty() ? -1 : std::stoi(text);
  }

  // Waits until every process left to the test has ended and reaps it:
  // the watchers, once their runs have ended, and the programs they started,
  // so that every stand-in has finished its records. False when one still
  // runs after `limit`.
  bool everything_left_behind_ended(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      int raw = 0;
      const pid_t got = ::waitpid(-1, &raw, WNOHANG);
      if (got < 0 && errno == ECHILD) return true;
      if (got == 0 && Clock::now() > deadline) return false;
      if (got == 0) std::this_thread::sleep_for(5ms);
    }
  }

  ChildSubreaper subreaper;
  std::string out_dir, path;
};

TEST_F(NotificationActions, RunEndsAtOnceAndTheWatcherHoldsNothingOfItsOwn) {
  write_config("notification_actions = true\nedit_command = [\"editor\", \"--filename\"]\n");
  stand_ins.set_data("hold", "");
  stand_ins.set_data("answer", "default\n");
  // Through pipes: the caller gets its end of file when the run ends,
  // while notify-send still waits for the user.
  const PipedRun piped = run_through_pipes({"region", "-o", out_dir, "-f", "shot 1,2.png"}, 20s);
  EXPECT_TRUE(piped.streams_closed) << "the caller's pipes were still open after 20 s";
  EXPECT_EQ(piped.result.status, 0) << piped.result.err;
  EXPECT_EQ(piped.result.out, "");
  EXPECT_EQ(piped.result.err, "");
  const pid_t first = watcher(0);
  ASSERT_GT(first, 0);
  EXPECT_FALSE(path_exists(stand_ins.data_dir() + "/release"));
  EXPECT_FALSE(process_gone(std::stoi(stand_ins.record("notify-send", 0, "pid"))));
  EXPECT_EQ(stand_ins.call("notify-send").args, expected_notification(true));
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "wl-copy", "notify-send"}));

  // The watcher holds no capture lock: the next capture goes ahead.
  const RunResult second = run({"region", "-o", out_dir, "-f", "second.png", "-p"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, out_dir + "/second.png\n");

  ASSERT_TRUE(stand_ins.wait_for_record("notify-send", 0, "watcher_noted"));
  EXPECT_EQ(stand_ins.record("notify-send", 0, "watcher_streams"),
            "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(stand_ins.record("notify-send", 0, "watcher_session"), std::to_string(first) + "\n")
      << "the watcher does not lead a session of its own";
  const std::string fds = stand_ins.record("notify-send", 0, "watcher_fds");
  EXPECT_NE(fds.find(" 0 -> /dev/null"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("lumencrop.lock"), std::string::npos) << fds;

  // Let go, both watchers open their file: the first outlived its run.
  ASSERT_GT(watcher(1), 0);
  write_file(stand_ins.data_dir() + "/release", "");
  ASSERT_TRUE(everything_left_behind_ended(30s));
  EXPECT_TRUE(process_gone(first));
  ASSERT_EQ(stand_ins.count("xdg-open"), 2);
  std::multiset<Args> opened{stand_ins.call("xdg-open", 0).args,
                             stand_ins.call("xdg-open", 1).args};
  EXPECT_EQ(opened, (std::multiset<Args>{{path}, {out_dir + "/second.png"}}));
  EXPECT_EQ(stand_ins.count("editor"), 0);
  EXPECT_EQ(stand_ins.count("dbus-send"), 0);
}

struct AnswerCase {
  const char* name;
  std::string config;                // after notification_actions = true
  std::string answer;                // what notify-send prints
  std::optional<std::string> owner;  // the bus's answer; no dbus-send without one
  // What was started, by program, in order.
  std::map<std::string, std::vector<Args>> started;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class Answers : public NotificationActions, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, StartWhatWasChosen) {
  const AnswerCase& c = GetParam();
  write_config("notification_actions = true\n" + c.config);
  stand_ins.set_data("answer", c.answer);
  if (c.owner) {
    stand_ins.set_data("owner", *c.owner);
  } else {
    std::filesystem::remove(bin + "/dbus-send");
  }
  const RunResult result = run({"region", "-o", out_dir, "-f", "shot 1,2.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  const pid_t pid = watcher();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(everything_left_behind_ended(30s));
  EXPECT_TRUE(process_gone(pid));

  // The placeholders stand for the paths of this run.
  const auto filled = [&](Args args) {
    for (std::string& arg : args) {
      if (arg == "PATH") arg = path;
      if (arg == "DIR") arg = out_dir;
      if (arg == "URI") arg = "array:string:file://" + root.path() + "/my%20shots/shot%201%2C2.png";
    }
    return args;
  };
  for (const char* program : {"xdg-open", "dbus-send", "editor"}) {
    const auto expected = c.started.find(program);
    const std::size_t calls = expected == c.started.end() ? 0 : expected->second.size();
    ASSERT_EQ(stand_ins.count(program), static_cast<int>(calls)) << program;
    for (std::size_t n = 0; n < calls; ++n)
      EXPECT_EQ(stand_ins.call(program, static_cast<int>(n)).args, filled(expected->second[n]))
          << program << " " << n;
  }
}

const Args SHOW_ITEMS{"--session",
                      "--type=method_call",
                      "--dest=org.freedesktop.FileManager1",
                      "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1.ShowItems",
                      "URI",
                      "string:"};

INSTANTIATE_TEST_SUITE_P(
    NotificationActions, Answers,
    ::testing::Values(
        AnswerCase{
            "OpenStartsXdgOpenWithTheFile", "", "default\n", "true", {{"xdg-open", {{"PATH"}}}}},
        AnswerCase{"FolderAsksTheRunningFileManager",
                   "",
                   "folder\n",
                   "true",
                   {{"dbus-send", {OWNER_QUERY, SHOW_ITEMS}}}},
        AnswerCase{"FolderWithoutAFileManagerOpensTheFolder",
                   "",
                   "folder\n",
                   "false",
                   {{"dbus-send", {OWNER_QUERY}}, {"xdg-open", {{"DIR"}}}}},
        AnswerCase{"FolderWithoutDbusSendOpensTheFolder",
                   "",
                   "folder\n",
                   std::nullopt,
                   {{"xdg-open", {{"DIR"}}}}},
        AnswerCase{"EditStartsTheEditorAsEditDoes",
                   "edit_command = [\"editor\", \"--filename\"]\n",
                   "edit\n",
                   "true",
                   {{"editor", {{"--filename", "PATH"}}}}},
        AnswerCase{"EditWithoutAnEditorStartsNothing", "", "edit\n", "true", {}},
        AnswerCase{
            "ClosedOrExpiredStartsNothing", "edit_command = [\"editor\"]\n", "", "true", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationActions, WatcherKillsAnUnansweredNotifySendAtItsLimitAndEnds) {
  // notif_timeout = 1: the limit is 1 ms and the 10 s grace.
  write_config("notification_actions = true\nnotif_timeout = 1\n");
  stand_ins.set_data("hold", "");
  const auto started = Clock::now();
  const RunResult result = run({"region", "-o", out_dir, "-f", "shot 1,2.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  const pid_t pid = watcher();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(stand_ins.call("notify-send").args.at(3), "1");
  ASSERT_TRUE(subreaper.reap(pid, 40s)) << "the watcher outlived its limit by far";
  EXPECT_GE(Clock::now() - started, 10s) << "the watcher gave up before its limit";
  // notify-send, which would have waited a minute, was killed and reaped by
  // the watcher, and its helper (two minutes) with it: nothing is left.
  EXPECT_TRUE(process_gone(std::stoi(stand_ins.record("notify-send", 0, "pid"))));
  EXPECT_TRUE(everything_left_behind_ended(15s)) << "notify-send's helper still runs";
  EXPECT_EQ(stand_ins.count("xdg-open"), 0);
}

TEST_F(NotificationActions, ShotsWithoutAFileOrNotificationAreAsWithoutTheKey) {
  write_config("notification_actions = true\nedit_command = [\"editor\"]\n");
  stand_ins.add("notify-send", "exit 0");
  // Clipboard only: the plain notification, waited for by the run itself.
  RunningProgram copying = start({"region", "-c"});
  RunResult result = finish(copying);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("notify-send").args,
            (Args{"Screenshot", "Copied to clipboard", "-t", "5000", "-a", "lumencrop"}));
  EXPECT_EQ(stand_ins.record("notify-send", 0, "ppid"), std::to_string(copying.pid) + "\n");
  // Silent: nothing to watch.
  result = run({"region", "-s", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.count("notify-send"), 1);
}

}  // namespace
}  // namespace lumencrop::testing
