// From the picture to where it goes, against stand-ins that fail halfway:
// the clipboard changes only with a whole image, a failed copy is a failed
// run, a user's file survives every failure, an empty image is no shot,
// and neither the clipboard nor a slow reader holds the freeze.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,
  "activeWorkspace":{"id":1,"name":"1"}}])";

// Bytes no compressor shrinks much, in a pattern of their own.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

class Delivery : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1,"name":"1"})");
    stand_ins.set_data("image.png", image);
    out_dir = root / "shots";
  }

  // Waits, 10 s at most, until the first hyprpicker has started and ended.
  bool freeze_ends() const {
    const auto deadline = Clock::now() + 10s;
    std::string pid;
    while ((pid = stand_ins.record("hyprpicker", 0, "pid")).empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    if (pid.empty()) return false;
    while (!process_gone(std::stoi(pid)) && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    return process_gone(std::stoi(pid));
  }

  std::vector<std::string> files_in(const std::string& dir) const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 public:
  const std::string image = "\x89PNG\r\n\x1a\n" + noise(200000);
  std::string out_dir;
};

const Args COPY{"region", "-c", "-g", "0,0 100x100"};

// grim dies halfway through its image: wl-copy is never handed the part, so
// what the clipboard held stays; with either encoder.
TEST_F(Delivery, GrimFailingHalfwayNeverReachesTheClipboard) {
  struct Case {
    const char* name;
    std::string grim;
    Args extra;
  };
  const std::vector<Case> cases{
      {"grim's PNG", R"(head -c 1000 "$data/image.png"; exit 1)", {}},
      {"our PNG",
       R"(printf 'P6\n100 100\n255\n'; head -c 1000 /dev/zero; exit 1)",
       {"--png-encoder", "lumencrop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins.add("grim", c.grim);
    Args args = COPY;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: grim exited with exit status: 1\n");
    EXPECT_EQ(stand_ins.count("wl-copy"), 0);
    EXPECT_EQ(stand_ins.count("notify-send"), 0);
  }
}

// A grim that ends well having written nothing took no shot, wherever the
// image was to go; what it left empty goes.
TEST_F(Delivery, EmptyImageIsAFailureWhereverItGoes) {
  stand_ins.add("grim", R"(if [ "$last" != - ]; then : > "$last"; fi; exit 0)");
  const std::vector<Args> cases{
      COPY,
      {"region", "--raw", "-g", "0,0 100x100"},
      {"region", "-g", "0,0 100x100", "-o", out_dir},
      {"region", "-g", "0,0 100x100", "-o", out_dir, "-f", "new.png"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: grim wrote no image\n");
    EXPECT_EQ(files_in(out_dir), std::vector<std::string>{});
  }
  EXPECT_EQ(stand_ins.count("wl-copy"), 0);
  EXPECT_EQ(stand_ins.count("notify-send"), 0);
}

// A file the user named is theirs: whatever fails while the new one is
// written, by grim or by us, it stays as it was; a name that was free stays
// free.
TEST_F(Delivery, UsersFileSurvivesEveryFailureWhileItIsReplaced) {
  const std::string kept = out_dir + "/keep.png";
  const std::string partial = R"(head -c 1000 "$data/image.png" > "$last"; )";
  struct Case {
    const char* name;
    std::string grim;
    std::string report;
  };
  write_config("capture_timeout = 1000\n");
  const std::vector<Case> cases{
      {"grim fails", partial + "exit 1", "Error: grim exited with exit status: 1\n"},
      {"grim ends well and writes no file", "exit 0",
       "Error: reading " + kept + "\n\nCaused by:\n    No such file or directory (os error 2)\n"},
      {"grim is ended at its limit", partial + "exec sleep 60",
       "Error: grim did not finish within 1000 ms\n"},
  };
  for (const bool existed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (existed ? ", over a file" : ", a new name"));
      std::filesystem::remove_all(out_dir);
      std::filesystem::create_directories(out_dir);
      if (existed) write_file(kept, "the user's own", 0600);
      stand_ins.add("grim", c.grim);
      const RunResult result = run({"active-output", "-o", out_dir, "-f", "keep.png"});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, c.report);
      if (existed) {
        EXPECT_EQ(files_in(out_dir), std::vector<std::string>{"keep.png"});
        EXPECT_EQ(read_file_or_empty(kept), "the user's own");
        EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      } else {
        EXPECT_EQ(files_in(out_dir), std::vector<std::string>{});
      }
    }
  }
  EXPECT_EQ(stand_ins.count("wl-copy"), 0);
}

// What is at the user's name but no regular file of theirs (a link to a
// device, a link to nothing yet) is grim's to write to, never ours to
// remove when grim fails.
TEST_F(Delivery, NamesThatAreNoRegularFileAreLeftAsTheyAre) {
  std::filesystem::create_directories(out_dir);
  stand_ins.add("grim", R"(printf partial 2>/dev/null > "$last"; exit 1)");
  const std::vector<std::pair<std::string, std::string>> links{{"device.png", "/dev/null"},
                                                               {"dangling.png", "nowhere/x"}};
  for (const auto& [name, target] : links) {
    SCOPED_TRACE(name);
    const std::string link = out_dir + "/" + name;
    std::filesystem::create_symlink(target, link);
    const RunResult result = run({"active-output", "-o", out_dir, "-f", name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: grim exited with exit status: 1\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link went";
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
  }
  // Our own encoder writes through such a name as grim does.
  stand_ins.set_data("image.ppm", "P6\n2 1\n255\n" + std::string(6, 'x'));
  stand_ins.add("grim", R"(cat "$data/image.ppm")");
  const std::string link = out_dir + "/device.png";
  const RunResult result =
      run({"active-output", "--png-encoder", "lumencrop", "-o", out_dir, "-f", "device.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced";
  EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
}

// Ended by a signal while grim writes over the user's file: the file is
// put back before the run ends.
TEST_F(Delivery, UsersFileIsPutBackWhenASignalEndsTheRun) {
  const std::string kept = out_dir + "/keep.png";
  std::filesystem::create_directories(out_dir);
  write_file(kept, "the user's own");
  stand_ins.add("grim", R"(printf partial > "$last"; echo > "$pfx.wrote"; exec sleep 60)");
  RunningProgram program = start({"active-output", "-o", out_dir, "-f", "keep.png"});
  const auto deadline = Clock::now() + 10s;
  while (stand_ins.record("grim", 0, "wrote").empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(stand_ins.record("grim", 0, "wrote").empty()) << "grim never wrote";
  ::kill(program.pid, SIGTERM);
  const RunResult result = finish(program);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(files_in(out_dir), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(read_file_or_empty(kept), "the user's own");
}

// The disk fills up while lumencrop writes its own PNG over the user's
// file: the old file stays whole, the half-written new one goes.
TEST_F(Delivery, UsersFileSurvivesAFullDiskUnderOurEncoder) {
  const std::string limited = root / "limited";
  write_file(limited,
             "#!/bin/sh\ntrap '' XFSZ\nulimit -f 64\nexec '" + std::string(program) + "' \"$@\"\n",
             0755);
  program = limited;
  std::filesystem::create_directories(out_dir);
  const std::string kept = out_dir + "/keep.png";
  const std::string old(100000, 'o');
  write_file(kept, old);
  stand_ins.set_data("image.ppm", "P6\n300 300\n255\n" + noise(300 * 300 * 3));
  stand_ins.add("grim", R"(cat "$data/image.ppm")");
  const RunResult result =
      run({"active-output", "--png-encoder", "lumencrop", "-o", out_dir, "-f", "keep.png"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: writing " + kept + "\n\nCaused by:\n    File too large (os error 27)\n");
  EXPECT_EQ(files_in(out_dir), std::vector<std::string>{"keep.png"});
  EXPECT_TRUE(read_file_or_empty(kept) == old) << "the user's file changed";
  EXPECT_EQ(stand_ins.count("wl-copy"), 0);
}

// wl-copy's own words, then its failure: no run that failed to copy is
// announced, whatever it copied.
TEST_F(Delivery, ClipboardThatFailsIsAFailedRunForTextToo) {
  stand_ins.add("tesseract", "cat > /dev/null; echo 'read this'");
  stand_ins.add("wl-copy", "echo 'Failed to connect to a Wayland server' >&2; exit 1");
  const RunResult result = run({"region", "-g", "0,0 100x100", "--ocr"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Failed to connect to a Wayland server\nError: wl-copy exited with exit status: 1\n");
  EXPECT_EQ(stand_ins.count("notify-send"), 0);
}

// A wl-copy that never ends is ended at the capture's limit, and the
// freeze with it.
TEST_F(Delivery, ClipboardThatNeverEndsIsEndedAtTheLimitWithTheFreeze) {
  write_config("capture_timeout = 1000\n");
  stand_ins.add("wl-copy", "record_stdin; exec sleep 60");
  Args args = COPY;
  args.push_back("-z");
  const RunResult result = run(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: wl-copy did not finish within 1000 ms\n");
  EXPECT_EQ(stand_ins.call("wl-copy").input, image);
  EXPECT_TRUE(freeze_ends()) << "hyprpicker is still running";
  EXPECT_EQ(stand_ins.count("notify-send"), 0);
}

// A reader of our standard output that does not read yet: the freeze ends
// once the picture is in hand, not once the reader has taken it.
TEST_F(Delivery, SlowReaderOfRawOutputDoesNotHoldTheFreeze) {
  const std::string go = root / "go";
  const std::string status = root / "status";
  const std::string out = root / "out";
  const std::string reader = root / "reader";
  write_file(reader,
             "#!/bin/sh\n{ '" + std::string(program) + "' \"$@\"; echo $? > '" + status +
                 "'; } | { while [ ! -e '" + go + "' ]; do /bin/sleep 0.01; done; /bin/cat > '" +
                 out + "'; }\n",
             0755);
  program = reader;
  RunningProgram running = start({"region", "--raw", "-z", "-g", "0,0 100x100"});
  EXPECT_TRUE(freeze_ends()) << "the freeze lasted while the reader did not read";
  EXPECT_FALSE(std::filesystem::exists(status)) << "the run ended without its reader";
  write_file(go, "");
  const RunResult result = finish(running);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file_or_empty(status), "0\n");
  EXPECT_TRUE(read_file_or_empty(out) == image) << "the image on standard output differs";
}

// slurp answers before it reads the box list of many windows: the run does
// not wait on it for good, and an answer far beyond any selection's is
// refused as what it is.
TEST_F(Delivery, SlurpThatAnswersBeforeReadingCannotHangTheRun) {
  std::string clients = "[";
  for (int i = 0; i < 20000; ++i)
    clients += R"({"at":[10,20],"size":[300,400],"workspace":{"id":1}},)";
  clients += R"({"at":[10,20],"size":[300,400],"workspace":{"id":1}}])";
  stand_ins.set_data("hyprctl.clients.json", clients);
  stand_ins.add("slurp",
                "head -c 200000 /dev/zero | tr '\\0' ' '; record_stdin; echo 10,20 300x400");
  const auto started = Clock::now();
  const RunResult result = run({"window", "-o", out_dir});
  EXPECT_LT(Clock::now() - started, 20s);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: slurp printed more than 4 KiB\n");
  EXPECT_EQ(stand_ins.count("grim"), 0);
}

}  // namespace
}  // namespace lumencrop::testing
