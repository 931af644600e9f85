// A delay counted down in one notification: notify-send's arguments and the
// id they carry, the close before grim starts, and a notification server
// that does not answer, which must not move the shot.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// Prints an id for --print-id as notify-send does. One started with --wait
// stays until interrupted, then notes when (the moment notify-send closes
// the notification).
constexpr const char* NOTIFY_SEND = R"sh(record_time
case " $* " in *" --print-id "*) echo 17 ;; esac
case " $* " in *" --wait "*)
  trap 'date +%s.%N > "$pfx.closed"; exit 0' INT
  while :; do sleep 0.01; done ;;
esac)sh";

class Countdown : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data(
        "hyprctl.monitors.json",
        R"([{"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"activeWorkspace":{"id":1}}])");
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1})");
    stand_ins.add("grim", std::string("record_time; ") + default_body("grim"));
  }
  double time_of(const std::string& name, int n, const std::string& record = "time") {
    const std::string text = stand_ins.record(name, n, record);
    return text.empty() ? -1 : std::stod(text);
  }
  static double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  static Args counting(const std::string& count, const std::string& expiry, Args tail) {
    Args args{"Screenshot in " + count + " s", "-a", "lumencrop", "-t", expiry, "--transient"};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  }
};

TEST_F(Countdown, OneNotificationReplacedEachSecondIsClosedBeforeGrimStarts) {
  stand_ins.add("notify-send", NOTIFY_SEND);
  const double started = now();
  const RunResult result = run({"active-output", "-d", "3", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(stand_ins.count("notify-send"), 4);
  EXPECT_EQ(stand_ins.call("notify-send", 0).args, counting("3", "1500", {"--print-id"}));
  EXPECT_EQ(stand_ins.call("notify-send", 1).args,
            counting("2", "1500", {"--replace-id", "17", "--wait"}));
  // The last count expires by itself when the close is due, in case the
  // close goes wrong.
  EXPECT_EQ(stand_ins.call("notify-send", 2).args, counting("1", "500", {"--replace-id", "17"}));
  EXPECT_EQ(stand_ins.call("notify-send", 3).args.at(0), "Screenshot");
  EXPECT_EQ(stand_ins.order(), (Args{"notify-send", "notify-send", "notify-send", "hyprctl",
                                     "hyprctl", "grim", "wl-copy", "notify-send"}));

  // One step a second; the close half a second before the shot.
  const double first = time_of("notify-send", 0);
  EXPECT_GE(first, started);
  EXPECT_NEAR(time_of("notify-send", 1) - first, 1.0, 0.4);
  EXPECT_NEAR(time_of("notify-send", 2) - first, 2.0, 0.4);
  const double closed = time_of("notify-send", 1, "closed");
  ASSERT_GT(closed, 0) << "the waiting notify-send was never interrupted";
  const double shot = time_of("grim", 0);
  EXPECT_LT(closed, shot);
  EXPECT_GE(shot - started, 3.0);
  EXPECT_LT(shot - started, 3.8);
}

TEST_F(Countdown, SilentRunsAndShortDelaysShowNone) {
  stand_ins.add("notify-send", NOTIFY_SEND);
  const RunResult silent = run({"active-output", "-d", "2", "-s", "-c"});
  ASSERT_EQ(silent.status, 0) << silent.err;
  EXPECT_EQ(stand_ins.count("notify-send"), 0);

  write_config("silent = true\n");
  const RunResult configured = run({"active-output", "-d", "2", "-c"});
  ASSERT_EQ(configured.status, 0) << configured.err;
  EXPECT_EQ(stand_ins.count("notify-send"), 0);

  write_config("");
  const RunResult short_delay = run({"active-output", "-d", "1.9", "-c"});
  ASSERT_EQ(short_delay.status, 0) << short_delay.err;
  // The shot's own notification only.
  ASSERT_EQ(stand_ins.count("notify-send"), 1);
  EXPECT_EQ(stand_ins.call("notify-send", 0).args.at(0), "Screenshot");
}

// A server that never answers: the first notify-send gives no id, so the
// count goes on in silence; one that answers the first call only leaves
// the waiting notify-send deaf to the interrupt and the replacement hanging.
// Neither moves the shot.
TEST_F(Countdown, ANotifySendThatHangsNeverDelaysTheShot) {
  const std::vector<std::string> servers = {
      R"sh(record_time
case "$1" in "Screenshot in"*) exec sleep 60 ;; esac)sh",
      R"sh(record_time
case " $* " in *" --print-id "*) echo 17; exit 0 ;; esac
case "$1" in "Screenshot in"*) trap '' INT; sleep 60 ;; esac)sh",
  };
  int shots = 0;
  for (const std::string& server : servers) {
    stand_ins.add("notify-send", server);
    const int calls = stand_ins.count("notify-send");
    const double started = now();
    const RunResult result = run({"active-output", "-d", "2", "-c"});
    ASSERT_EQ(result.status, 0) << server << result.err;
    const double shot = time_of("grim", shots++);
    EXPECT_GE(shot - started, 2.0) << server;
    EXPECT_LT(shot - started, 2.8) << server;
    // The shot's notification still comes after the shot.
    EXPECT_EQ(stand_ins.call("notify-send", stand_ins.count("notify-send") - 1).args.at(0),
              "Screenshot")
        << server;
    EXPECT_GT(stand_ins.count("notify-send") - calls, 1) << server;
  }
}

}  // namespace
}  // namespace lumencrop::testing
