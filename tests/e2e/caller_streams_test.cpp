// A caller that reads lumencrop's output through pipes gets its answer when
// lumencrop ends, although wl-copy leaves a clipboard server behind that
// lives on: nothing lumencrop starts keeps the caller's streams, and what
// wl-copy says on its standard error still reaches lumencrop's.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Like the real one, the stand-in's server keeps what it inherited and
// outlives the run by far: a run that waited for it would take 30 seconds.
constexpr const char* LINGERING_WL_COPY = R"sh(record_stdin
echo "$(readlink /proc/$$/fd/1)" > "$pfx.stdout"
echo "wl-copy: copied" >&2
sleep 30 &
echo $! > "$pfx.server")sh";

class CallerStreams : public LumencropTest {
 protected:
  void SetUp() override { stand_ins.add_defaults(); }
  void TearDown() override {
    for (int n = 0; n < stand_ins.count("wl-copy"); ++n) {
      const std::string server = stand_ins.record("wl-copy", n, "server");
      if (!server.empty()) ::kill(std::stoi(server), SIGKILL);
    }
  }
};

TEST_F(CallerStreams, RunEndsForThePipeReaderWhileTheClipboardServerStaysBehind) {
  stand_ins.add("wl-copy", LINGERING_WL_COPY);
  for (const Args& args : {Args{"region", "-o", root / "shots"}, Args{"region", "-c"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const int before = stand_ins.count("wl-copy");
    const PipedRun piped = run_through_pipes(args, 10s);
    EXPECT_TRUE(piped.streams_closed) << "the caller's pipes were still open after 10 s";
    EXPECT_EQ(piped.result.status, 0);
    EXPECT_EQ(piped.result.out, "");
    EXPECT_EQ(piped.result.err, "wl-copy: copied\n");
    ASSERT_EQ(stand_ins.count("wl-copy"), before + 1);
    EXPECT_EQ(stand_ins.record("wl-copy", before, "stdout"), "/dev/null\n");
    EXPECT_EQ(stand_ins.call("wl-copy", before).input, fake_png());
    const std::string server = stand_ins.record("wl-copy", before, "server");
    ASSERT_FALSE(server.empty());
    EXPECT_FALSE(process_gone(std::stoi(server))) << "the stand-in's server should still run";
  }
}

TEST_F(CallerStreams, WlCopyComplaintComesBeforeTheReportOfTheFailureItCaused) {
  // Gone without reading: the image is larger than a pipe holds, so the
  // write fails too, but wl-copy's status is what tells why.
  stand_ins.add("wl-copy", R"(echo "wl-copy: no display" >&2; exit 1)");
  const PipedRun piped = run_through_pipes({"region", "-o", root / "shots"}, 10s);
  EXPECT_TRUE(piped.streams_closed);
  EXPECT_EQ(piped.result.status, 1);
  EXPECT_EQ(piped.result.out, "");
  EXPECT_EQ(piped.result.err, "wl-copy: no display\nError: wl-copy exited with exit status: 1\n");
}

// A launcher may start us with standard streams closed. The files we open
// must not take their numbers: our log lines and --print-path's line would
// go into the capture lock, or writing them would fail after the shot.
TEST_F(CallerStreams, ClosedStandardStreamsTakeNoFileOfOurs) {
  struct Case {
    Args closed;
    bool runtime_dir;  // XDG_RUNTIME_DIR set: the capture lock is taken
  };
  const std::string lock = env.at("XDG_RUNTIME_DIR") + "/lumencrop.lock";
  env["LUMENCROP_LOG"] = "debug";
  program = LUMENCROP_TEST_LAUNCHER;
  for (const Case& c : std::vector<Case>{
           {{"1"}, true}, {{"1", "2"}, true}, {{"0", "1", "2"}, true}, {{"1"}, false}}) {
    for (const bool print_path : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.closed) + (c.runtime_dir ? "" : " no runtime dir") +
                   (print_path ? " -p" : ""));
      if (!c.runtime_dir) env.erase("XDG_RUNTIME_DIR");
      const std::string shots = root / "shots";
      std::filesystem::remove_all(shots);
      Args args;
      for (const auto& fd : c.closed) args.insert(args.end(), {"--close", fd});
      args.insert(args.end(), {"--", LUMENCROP_BINARY, "region", "-o", shots});
      if (print_path) args.push_back("-p");
      const int before = stand_ins.count("grim");
      const RunResult result = run(args);
      EXPECT_EQ(result.status, 0) << result.err;
      ASSERT_EQ(stand_ins.count("grim"), before + 1);
      const std::string saved = stand_ins.call("grim", before).args.at(2);
      EXPECT_EQ(read_file_or_empty(saved), fake_png());
      if (c.runtime_dir) {
        EXPECT_EQ(read_file_or_empty(lock), "");
      }
      // With -p the log goes to standard error, which is there to take it.
      const bool err_open = c.closed.size() < 2;
      if (print_path && err_open) {
        EXPECT_NE(result.err.find("geometry"), std::string::npos) << result.err;
      }
    }
  }
}

}  // namespace
}  // namespace lumencrop::testing
