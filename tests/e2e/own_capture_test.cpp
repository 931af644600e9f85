// lumencrop taking the picture itself, against a compositor stand-in that
// speaks the capture protocols: the rectangle cut from its output's frame at
// the output's scale and transform, a window alone, PPM and PNG; grim where
// the compositor cannot give grim's pixels, with the reason in the debug
// log; and the compositor's refusals ending the run with nothing saved.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"
#include "support/png_decode.h"

// The stand-in is built with the backend; without it the fixture's cases
// are skipped and the build's own fallback is checked instead.
#ifndef LUMENCROP_CAPTURE_COMPOSITOR
#define LUMENCROP_CAPTURE_COMPOSITOR ""
#define LUMENCROP_WITHOUT_OWN_CAPTURE
#endif

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// The stand-in's pattern: the buffer's pixel (column, row) of surface k.
std::string pattern_pixel(unsigned column, unsigned row, unsigned k) {
  return {static_cast<char>(column % 256), static_cast<char>(row % 256),
          static_cast<char>(16 * k + column / 256)};
}

// The upright picture's pixels x0..x0+w, y0..y0+h, where `at` gives the
// buffer pixel of an upright one.
std::string expected_pixels(
    unsigned x0, unsigned y0, unsigned width, unsigned height, unsigned k,
    const std::function<std::pair<unsigned, unsigned>(unsigned, unsigned)>& at) {
  std::string pixels;
  for (unsigned y = y0; y < y0 + height; ++y) {
    for (unsigned x = x0; x < x0 + width; ++x) {
      const auto [column, row] = at(x, y);
      pixels += pattern_pixel(column, row, k);
    }
  }
  return pixels;
}

std::pair<unsigned, unsigned> upright(unsigned x, unsigned y) {
  return {x, y};
}

// The stand-in grim's image, where grim takes the shot.
const std::string GRIMS_PPM = "P6\n1 1\n255\n\x01\x02\x03";

class OwnCapture : public LumencropTest {
 protected:
  void SetUp() override {
#ifdef LUMENCROP_WITHOUT_OWN_CAPTURE
    GTEST_SKIP() << "built without the Wayland capture backend";
#endif
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json",
                       R"([{"x":0,"y":0,"width":8,"height":6,"activeWorkspace":{"id":1}}])");
    stand_ins.set_data("hyprctl.activewindow.json",
                       R"({"at":[0,0],"size":[5,4],"stableId":"1a2b"})");
    stand_ins.set_data("image.ppm", GRIMS_PPM);
    stand_ins.add("grim", R"(if [ "$last" = - ]; then cat "$data/image.ppm"
else cat "$data/image.ppm" > "$last"; fi)");
    write_config("capture = \"lumencrop\"\n");
    env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
    out_dir = root / "shots";
  }

  void TearDown() override {
    stop_compositor();
  }

  // Starts the stand-in on its own socket with `options` and points the
  // next runs at it.
  void start_compositor(const Args& options) {
    stop_compositor();
    const std::string socket = fmt::format("capture-{}", ++compositors);
    std::vector<std::string> argv{LUMENCROP_CAPTURE_COMPOSITOR, socket};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> raw;
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    std::vector<std::string> entries{"XDG_RUNTIME_DIR=" + env.at("XDG_RUNTIME_DIR")};
    std::vector<char*> envp{entries[0].data(), nullptr};
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    ASSERT_EQ(posix_spawn(&compositor, raw[0], &actions, nullptr, raw.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    // Its "ready": the socket takes clients.
    char line[8] = {};
    std::size_t got = 0;
    while (got < 6) {
      const ssize_t n = read(pipe_ends[0], line + got, 6 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(pipe_ends[0]);
    ASSERT_EQ(std::string(line, got), "ready\n");
    env["WAYLAND_DISPLAY"] = socket;
  }

  void stop_compositor() {
    if (compositor <= 0) return;
    kill(compositor, SIGKILL);
    waitpid(compositor, nullptr, 0);
    compositor = -1;
  }

  // The one file the run saved.
  std::string saved_file() {
    std::vector<std::string> names;
    if (std::filesystem::exists(out_dir)) {
      for (const auto& entry : std::filesystem::directory_iterator(out_dir)) {
        names.push_back(entry.path());
      }
    }
    EXPECT_EQ(names.size(), 1U);
    return names.empty() ? std::string() : read_file_or_empty(names.front());
  }

  pid_t compositor = -1;
  int compositors = 0;
  std::string out_dir;
};

const std::string DP1 = "DP-1,0,0,4,3,8,6,0";       // scale 2
const std::string HDMI = "HDMI-A-1,4,0,4,3,4,3,0";  // scale 1, right of DP-1
const std::string TURNED = "DP-1,0,0,3,4,8,6,1";    // a quarter turn: upright 6x8
const std::string HALVES = "DP-2,8,0,4,2,6,3,0";    // scale 1.5
// Two outputs at scale 1, the right one a row shorter.
const std::string LEFT = "DP-3,0,0,4,3,4,3,0";
const std::string SHORT_RIGHT = "DP-4,4,0,4,2,4,2,0";

// The rectangle 2,0 4x3 over LEFT and SHORT_RIGHT: each output's part where
// it lies, black below the shorter one.
std::string across_both() {
  std::string pixels;
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 2; x < 6; ++x) {
      pixels += x < 4   ? pattern_pixel(x, y, 0)
                : y < 2 ? pattern_pixel(x - 4, y, 1)
                        : std::string(3, '\0');
    }
  }
  return pixels;
}

TEST_F(OwnCapture, TheRectangleIsCutFromItsOutputsFrame) {
  struct Case {
    std::string name;
    Args compositor;
    Args args;
    unsigned width, height;  // the picture's
    std::string pixels;
    png_uint_32 density;  // pHYs, pixels a metre
  };
  const std::vector<Case> cases{
      {"ScaleTwo",
       {"--output", DP1, "--output", HDMI},
       {"region", "-g", "1,1 2x1"},
       4,
       2,
       expected_pixels(2, 2, 4, 2, 0, upright),
       7559},
      {"SecondOutput",
       {"--output", DP1, "--output", HDMI},
       {"region", "-g", "5,1 3x2"},
       3,
       2,
       expected_pixels(1, 1, 3, 2, 1, upright),
       3780},
      {"Xbgr",
       {"--output", DP1, "--format", "34324258"},
       {"region", "-g", "0,0 4x3"},
       8,
       6,
       expected_pixels(0, 0, 8, 6, 0, upright),
       7559},
      // The buffer holds the upright 6x8 picture turned counter-clockwise.
      {"QuarterTurn",
       {"--output", TURNED},
       {"region", "-g", "0,0 3x4"},
       6,
       8,
       expected_pixels(0, 0, 6, 8, 0,
                       [](unsigned x, unsigned y) {
                         return std::pair{y, 5 - x};
                       }),
       7559},
      {"AcrossTwoOutputs",
       {"--output", LEFT, "--output", SHORT_RIGHT},
       {"region", "-g", "2,0 4x3"},
       4,
       3,
       across_both(),
       3780},
      {"WindowAlone",
       {"--output", DP1, "--toplevel", "1a2b,5,4"},
       {"active-window", "--window-only"},
       5,
       4,
       expected_pixels(0, 0, 5, 4, 8, upright),
       3780},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_compositor(c.compositor);
    Args args = c.args;
    args.insert(args.end(), {"-o", out_dir});
    std::filesystem::remove_all(out_dir);
    const RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.find("grim takes the shot"), std::string::npos) << result.out;
    EXPECT_EQ(stand_ins.count("grim"), 0);
    const std::string saved = saved_file();
    const DecodedPng png = decode_png(saved);
    EXPECT_EQ(png.error, "");
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.x_per_unit, c.density);
    EXPECT_TRUE(png.pixels == c.pixels) << "the pixels differ";
    EXPECT_TRUE(stand_ins.call("wl-copy", stand_ins.count("wl-copy") - 1).input == saved);
  }
}

TEST_F(OwnCapture, PpmAndRawAreTheSameBytes) {
  start_compositor({"--output", DP1});
  const std::string ppm = "P6\n4 2\n255\n" + expected_pixels(2, 2, 4, 2, 0, upright);
  const RunResult saved = run({"region", "-g", "1,1 2x1", "-t", "ppm", "-o", out_dir});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(saved_file() == ppm);
  env.erase("LUMENCROP_LOG");
  const RunResult raw = run({"region", "-g", "1,1 2x1", "-t", "ppm", "--raw"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_TRUE(raw.out == ppm);
  EXPECT_EQ(stand_ins.count("grim"), 0);
}

TEST_F(OwnCapture, GrimTakesTheShotWhereTheCompositorCannotGiveItsPixels) {
  struct Case {
    std::string name;
    std::optional<Args> compositor;  // none: no display at all
    Args args;
    std::string reason;  // "": lumencrop's capture is not tried
    Args grim;
  };
  // grim's PPM, written as a PNG by lumencrop's encoder.
  const Args png_grim{"-t", "ppm", "-g", "3,0 2x2", "-"};
  const std::vector<Case> cases{
      {"NoDisplay",
       std::nullopt,
       {"region", "-g", "3,0 2x2", "-c"},
       "WAYLAND_DISPLAY names no Wayland display",
       png_grim},
      {"NoProtocol",
       Args{"--no-capture", "--output", DP1},
       {"region", "-g", "3,0 2x2", "-c"},
       "the compositor does not offer ext-image-copy-capture-v1",
       png_grim},
      {"UnknownFormat",
       Args{"--output", DP1, "--format", "36314752"},
       {"region", "-g", "0,0 2x2", "-c"},
       "no buffer format lumencrop knows among DP-1's (0x36314752)",
       {"-t", "ppm", "-g", "0,0 2x2", "-"}},
      {"OutputsOfTwoScales",
       Args{"--output", DP1, "--output", HDMI},
       {"region", "-g", "3,0 2x2", "-c"},
       "the rectangle 3,0 2x2 lies on outputs of scales 2 and 1",
       png_grim},
      {"BetweenPixels",
       Args{"--output", HALVES},
       {"region", "-g", "9,0 1x1", "-c"},
       "the edges of 9,0 1x1 fall between DP-2's pixels at scale 1.5",
       {"-t", "ppm", "-g", "9,0 1x1", "-"}},
      {"Jpeg",
       Args{"--output", DP1},
       {"region", "-g", "0,0 2x2", "-c", "-t", "jpeg"},
       "",
       {"-t", "jpeg", "-g", "0,0 2x2", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.compositor) {
      start_compositor(*c.compositor);
    } else {
      stop_compositor();
      env.erase("WAYLAND_DISPLAY");
    }
    const int grims = stand_ins.count("grim");
    const RunResult result = run(c.args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (c.reason.empty()) {
      EXPECT_EQ(result.out.find("grim takes the shot"), std::string::npos) << result.out;
    } else {
      EXPECT_NE(result.out.find("grim takes the shot: " + c.reason + "\n"), std::string::npos)
          << result.out;
    }
    ASSERT_EQ(stand_ins.count("grim"), grims + 1);
    EXPECT_EQ(stand_ins.call("grim", grims).args, c.grim);
  }
}

// The backend is a module the program loads for a shot that asks for it: a
// program copied away from its module, beside a file that is no module or
// beside another build's module, leaves the shot to grim and says why.
TEST_F(OwnCapture, WithoutItsModuleGrimTakesTheShot) {
#ifndef LUMENCROP_CAPTURE_MODULE_DIR
  GTEST_SKIP() << "this build links the capture backend into the program";
#define LUMENCROP_CAPTURE_MODULE_DIR ""
#define LUMENCROP_FOREIGN_CAPTURE_MODULE ""
#endif
  struct Case {
    std::string name;
    std::optional<std::string> module;  // the file beside the copy, if any
    std::string reason;
  };
  const std::string foreign = read_file_or_empty(LUMENCROP_FOREIGN_CAPTURE_MODULE);
  ASSERT_FALSE(foreign.empty());
  const std::string copied = root / "copied";
  const std::vector<Case> cases{
      {"Missing", std::nullopt,
       "lumencrop's Wayland capture module is not installed (" +
           (std::filesystem::path(copied) / LUMENCROP_CAPTURE_MODULE_DIR /
            "lumencrop-wayland-capture.so")
               .lexically_normal()
               .string() +
           ")"},
      {"NotAModule", "not a shared object",
       "lumencrop's Wayland capture module could not be loaded: " + copied +
           "/lumencrop-wayland-capture.so: file too short"},
      {"AnotherBuilds", foreign,
       "the Wayland capture module " + copied +
           "/lumencrop-wayland-capture.so comes from another build of lumencrop"},
  };
  std::filesystem::create_directory(copied);
  std::filesystem::copy_file(program, copied + "/lumencrop");
  program = copied + "/lumencrop";
  start_compositor({"--output", DP1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(copied + "/lumencrop-wayland-capture.so");
    if (c.module) write_file(copied + "/lumencrop-wayland-capture.so", *c.module);
    const int grims = stand_ins.count("grim");
    const RunResult result = run({"region", "-g", "0,0 2x2", "-c"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("grim takes the shot: " + c.reason + "\n"), std::string::npos)
        << result.out;
    ASSERT_EQ(stand_ins.count("grim"), grims + 1);
    EXPECT_EQ(stand_ins.call("grim", grims).args, (Args{"-t", "ppm", "-g", "0,0 2x2", "-"}));
  }
}

TEST_F(OwnCapture, TheCompositorsRefusalEndsTheRunWithNothingSaved) {
  struct Case {
    std::string name;
    Args compositor;
    Args args;
    std::string message;
  };
  const Args region{"region", "-g", "0,0 2x2"};
  const std::vector<Case> cases{
      {"Stopped",
       {"--output", DP1, "--session", "stop"},
       region,
       "the compositor could not capture DP-1: it stopped the capture session"},
      {"Failed",
       {"--output", DP1, "--frame", "fail:1"},
       region,
       "the compositor could not capture DP-1: the buffer did not meet its constraints"},
      {"NeverReady",
       {"--output", DP1, "--frame", "silent"},
       region,
       "the compositor did not answer in time (the frame of DP-1)"},
      {"NoSuchWindow",
       {"--output", DP1, "--toplevel", "ffff,5,4"},
       {"active-window", "--window-only"},
       "the compositor lists no window 1a2b"},
  };
  write_config("capture = \"lumencrop\"\ncapture_timeout = 1000\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_compositor(c.compositor);
    Args args = c.args;
    args.insert(args.end(), {"-o", out_dir});
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(out_dir) && !std::filesystem::is_empty(out_dir));
    EXPECT_EQ(stand_ins.count("grim"), 0);
    EXPECT_EQ(stand_ins.count("wl-copy"), 0);
  }
}

#ifdef LUMENCROP_WITHOUT_OWN_CAPTURE
// A build without the backend takes every shot with grim and says why.
TEST_F(LumencropTest, WithoutTheBackendGrimTakesTheShot) {
  stand_ins.add_defaults();
  write_config("capture = \"lumencrop\"\n");
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  env["WAYLAND_DISPLAY"] = "wayland-9";
  stand_ins.set_data("image.ppm", GRIMS_PPM);
  stand_ins.add("grim", R"(cat "$data/image.ppm")");
  const RunResult result = run({"region", "-g", "0,0 2x2", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("grim takes the shot: this lumencrop was built without its Wayland "
                            "capture backend\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-t", "ppm", "-g", "0,0 2x2", "-"}));
}
#endif

}  // namespace
}  // namespace lumencrop::testing
