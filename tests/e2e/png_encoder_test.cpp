// lumencrop's own PNG encoder in whole runs: grim is asked for a PPM on its
// standard output, and the PNG made of it is saved, copied, printed and
// announced as grim's own would be; every way grim's answer can be wrong
// ends the run with nothing saved, copied or announced.
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"
#include "support/png_decode.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// A pattern whose every pixel differs from its neighbours, so that a row or
// channel out of place shows.
std::string pattern(unsigned width, unsigned height) {
  std::string pixels;
  for (unsigned i = 0; i < width * height * 3; ++i) pixels += static_cast<char>(i * 37 + i / 5);
  return pixels;
}

std::string ppm(unsigned width, unsigned height, const std::string& pixels) {
  return fmt::format("P6\n{} {}\n255\n", width, height) + pixels;
}

class OwnPngEncoder : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json",
                       R"([{"x":0,"y":0,"width":1920,"height":1080,"activeWorkspace":{"id":1}}])");
    stand_ins.set_data("hyprctl.activewindow.json",
                       R"({"at":[10,20],"size":[8,6],"stableId":"1a2b"})");
    // Twice as many pixels as the 8x6 logical rectangle: scale 2.
    use_image(16, 12);
    // The PPM on standard output; a file named as grim's own encoder would.
    stand_ins.add("grim", R"(if [ "$last" = - ]; then cat "$data/image.ppm"
else cat "$data/image.png" > "$last"; fi)");
    write_config("png_encoder = \"lumencrop\"\n");
    out_dir = root / "shots";
  }

  void use_image(unsigned width, unsigned height) {
    image = pattern(width, height);
    stand_ins.set_data("image.ppm", ppm(width, height, image));
    image_width = width;
    image_height = height;
  }

  // Checks that `file` is the image as an 8-bit RGB PNG at `density`.
  void expect_image(const std::string& file, png_uint_32 density) {
    const DecodedPng png = decode_png(file);
    EXPECT_EQ(png.error, "");
    EXPECT_EQ(png.width, image_width);
    EXPECT_EQ(png.height, image_height);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
    EXPECT_TRUE(png.density_before_data);
    EXPECT_EQ(png.x_per_unit, density);
    EXPECT_EQ(png.y_per_unit, density);
    EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);
    EXPECT_TRUE(png.pixels == image) << "the pixels differ";
  }

  std::string image;
  unsigned image_width = 0, image_height = 0;
  std::string out_dir;
};

const Args REGION{"region", "-g", "0,0 8x6"};

TEST_F(OwnPngEncoder, SavesCopiesPrintsAndAnnouncesTheSameBytes) {
  Args args = REGION;
  args.insert(args.end(), {"-o", out_dir, "-p"});
  const RunResult result = run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.order(), (Args{"grim", "wl-copy", "notify-send"}));
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-t", "ppm", "-g", "0,0 8x6", "-"}));
  ASSERT_FALSE(result.out.empty());
  const std::string path = result.out.substr(0, result.out.size() - 1);
  EXPECT_TRUE(std::regex_match(path, std::regex(out_dir + R"(/[-\d]+_lumencrop\.png)"))) << path;
  const std::string saved = read_file_or_empty(path);
  expect_image(saved, 7559);
  EXPECT_EQ(stand_ins.call("wl-copy").args, (Args{"--type", "image/png"}));
  EXPECT_TRUE(stand_ins.call("wl-copy").input == saved) << "the clipboard got other bytes";
  EXPECT_EQ(stand_ins.call("notify-send").args,
            (Args{"Screenshot", "Saved to <i>" + path + "</i>", "-t", "5000", "-a", "lumencrop",
                  "-i", path}));
}

// What grim is asked for, and where the PNG goes, for each kind of run.
TEST_F(OwnPngEncoder, GrimIsAskedForThePpmOfEachSource) {
  struct Case {
    Args args;
    std::string config;  // replaces the fixture's
    Args grim;           // OUT: the file grim's own encoder writes
    std::string png_at;  // "clipboard", "stdout" or "" (grim wrote it)
  };
  const std::string encoder = "png_encoder = \"lumencrop\"\n";
  const std::vector<Case> cases{
      {{"-c"}, encoder, {"-t", "ppm", "-g", "0,0 8x6", "-"}, "clipboard"},
      {{"--cursor", "-c"}, encoder, {"-c", "-t", "ppm", "-g", "0,0 8x6", "-"}, "clipboard"},
      // The level is ours, never grim's.
      {{"-c"}, encoder + "png_level = 9\n", {"-t", "ppm", "-g", "0,0 8x6", "-"}, "clipboard"},
      {{"--raw"}, encoder, {"-t", "ppm", "-g", "0,0 8x6", "-"}, "stdout"},
      {{"--raw", "--cursor"}, encoder, {"-c", "-t", "ppm", "-g", "0,0 8x6", "-"}, "stdout"},
      {{"-c", "--png-encoder", "lumencrop"}, "", {"-t", "ppm", "-g", "0,0 8x6", "-"}, "clipboard"},
      // The option replaces the key; JPEG and PPM go to grim as before.
      {{"-f", "a.png", "--png-encoder", "grim"}, encoder, {"-g", "0,0 8x6", "OUT"}, ""},
      {{"-f", "a.jpg", "-t", "jpeg"}, encoder, {"-t", "jpeg", "-g", "0,0 8x6", "OUT"}, ""},
      {{"-f", "a.ppm", "-t", "ppm"}, encoder, {"-t", "ppm", "-g", "0,0 8x6", "OUT"}, ""},
  };
  for (const Case& c : cases) {
    write_config(c.config);
    Args args = REGION;
    if (c.args.front() != "--raw") args.insert(args.end(), {"-o", out_dir});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string shown = ::testing::PrintToString(args) + " " + c.config;
    const int grim_calls = stand_ins.count("grim");
    const int copies = stand_ins.count("wl-copy");
    const RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << shown << result.err;
    Args expected = c.grim;
    if (expected.back() == "OUT") expected.back() = out_dir + "/" + c.args.at(1);
    EXPECT_EQ(stand_ins.call("grim", grim_calls).args, expected) << shown;
    if (c.png_at == "clipboard") {
      SCOPED_TRACE(shown);
      expect_image(stand_ins.call("wl-copy", copies).input, 7559);
    } else if (c.png_at == "stdout") {
      SCOPED_TRACE(shown);
      expect_image(result.out, 7559);
    }
  }
}

TEST_F(OwnPngEncoder, WindowAloneIsCapturedByItsIdentifier) {
  const RunResult result = run({"active-window", "--window-only", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-t", "ppm", "-T", "1a2b", "-"}));
  // The window is 8 logical pixels wide: scale 2 again.
  expect_image(stand_ins.call("wl-copy").input, 7559);
}

// pHYs says how many of grim's pixels make a logical one: 96 dpi times the
// scale, in pixels a metre.
TEST_F(OwnPngEncoder, DensityFollowsTheScale) {
  for (const auto& [width, height, density] :
       {std::tuple{8u, 6u, 3780u}, std::tuple{12u, 9u, 5669u}, std::tuple{16u, 12u, 7559u}}) {
    use_image(width, height);
    const int copies = stand_ins.count("wl-copy");
    Args args = REGION;
    args.push_back("-c");
    ASSERT_EQ(run(args).status, 0);
    SCOPED_TRACE(width);
    expect_image(stand_ins.call("wl-copy", copies).input, density);
  }
}

// grim failing, or answering with something that is no PPM we read: the
// run fails with nothing saved, copied or announced.
TEST_F(OwnPngEncoder, GrimsFailuresAndUnreadableImagesSaveAndCopyNothing) {
  const std::string not_a_ppm =
      "Error: grim's image is not a PPM lumencrop can read\n\nCaused by:\n";
  struct Case {
    std::string name;
    std::string grim;  // the stand-in's body, or "" for the fixture's with this image
    std::string image;
    std::string report;
  };
  const std::vector<Case> cases{
      {"grim fails", "exit 1", "", "Error: grim exited with exit status: 1\n"},
      {"grim is killed", "kill -KILL $$", "", "Error: grim exited with signal: 9\n"},
      {"nothing", "", "", "Error: grim wrote no image\n"},
      {"not P6", "", "P3\n1 1\n255\n0 0 0\n", not_a_ppm + "    not a binary PPM (P6)\n"},
      {"16-bit", "", "P6\n1 1\n65535\n" + std::string(6, 'x'),
       not_a_ppm + "    the maximum value is 65535, not 255\n"},
      {"no width", "", "P6\n0 1\n255\n", not_a_ppm + "    a width or height of 0\n"},
      {"too large", "", "P6\n20000 20000\n255\n", not_a_ppm + "    more than 2^28 pixels\n"},
      {"too few bytes", "", "P6\n2 1\n255\n" + std::string(5, 'x'),
       not_a_ppm + "    5 bytes of pixels where the header says 6\n"},
      {"too many bytes", "", "P6\n2 1\n255\n" + std::string(7, 'x'),
       not_a_ppm + "    7 bytes of pixels where the header says 6\n"},
  };
  for (const Case& c : cases) {
    for (const bool clipboard_only : {false, true}) {
      SCOPED_TRACE(c.name + (clipboard_only ? " -c" : ""));
      if (!c.grim.empty()) {
        stand_ins.add("grim", c.grim);
      } else {
        stand_ins.add("grim", R"(cat "$data/image.ppm")");
        stand_ins.set_data("image.ppm", c.image);
      }
      Args args = REGION;
      args.insert(args.end(), {"-o", out_dir});
      if (clipboard_only) args.push_back("-c");
      const int grim_calls = stand_ins.count("grim");
      const RunResult result = run(args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.report);
      EXPECT_EQ(stand_ins.count("grim"), grim_calls + 1);
      EXPECT_EQ(stand_ins.count("wl-copy"), 0);
      EXPECT_EQ(stand_ins.count("notify-send"), 0);
      EXPECT_TRUE(!std::filesystem::exists(out_dir) || std::filesystem::is_empty(out_dir));
    }
  }
}

TEST_F(OwnPngEncoder, AnUnknownEncoderIsRefusedBeforeAnythingStarts) {
  Args args = REGION;
  args.insert(args.end(), {"--png-encoder", "fast"});
  const RunResult usage = run(args);
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--png-encoder"), std::string::npos) << usage.err;
  write_config("png_encoder = \"fast\"\n");
  const RunResult config = run(REGION);
  EXPECT_EQ(config.status, 1);
  EXPECT_NE(config.err.find("expected one of \"grim\", \"lumencrop\""), std::string::npos)
      << config.err;
  EXPECT_EQ(stand_ins.order(), Args{});
}

}  // namespace
}  // namespace lumencrop::testing
