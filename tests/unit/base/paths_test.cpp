// Path joining and the text forms of paths and child output.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/utf8.h"

namespace lumencrop {
namespace {

TEST(JoinPath, FollowsTheUsualRule) {
  struct Case {
    const char* base;
    const char* tail;
    const char* joined;
  };
  const Case cases[] = {
      {"/pics", "a.png", "/pics/a.png"},
      {"/pics/", "a.png", "/pics/a.png"},
      {"", "a.png", "a.png"},
      {"/pics", "/tmp/a.png", "/tmp/a.png"},
      {"/pics", "", "/pics/"},
      {"rel", "sub/a.png", "rel/sub/a.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.base, c.tail), c.joined) << c.base << " + " << c.tail;
  }
}

TEST(PathText, InvalidUtf8IsReplacedForShowing) {
  EXPECT_EQ(display_path("/tmp/bad\xff\xfe.png"), "/tmp/bad\xEF\xBF\xBD\xEF\xBF\xBD.png");
  EXPECT_EQ(display_path("/tmp/caf\xC3\xA9.png"), "/tmp/caf\xC3\xA9.png");
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // truncated sequence
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                                        // overlong
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\xB7"));
}

// What a terminal would obey is shown; everything else, valid or not, is
// left as it came.
TEST(Utf8, ControlCharactersAreShownEscaped) {
  struct Case {
    std::string_view text;
    std::string_view kept;
    std::string_view shown;
  };
  const Case cases[] = {
      {"a\x1b[2Jb\x07", "", "a\\x1b[2Jb\\x07"},
      {std::string_view("nul\0!", 5), "", "nul\\x00!"},
      {"del\x7f", "", "del\\x7f"},
      {"one\ntwo\tthree", "\n", "one\ntwo\\x09three"},
      {"one\ntwo\tthree", "\n\t", "one\ntwo\tthree"},
      // C1 in UTF-8 (C2 9B, in octal), and as a lone byte an 8-bit terminal
      // reads as C1.
      {"csi\302\2332J", "", "csi\\xc2\\x9b2J"},
      {"csi\2332J", "", "csi\\x9b2J"},
      // Not controls: U+00A0, U+00E9, U+2028, a lone byte above 0x9F.
      {"\xc2\xa0\xc3\xa9\xe2\x80\xa8\xff", "", "\xc2\xa0\xc3\xa9\xe2\x80\xa8\xff"},
      // The continuation bytes of a valid character are no lone bytes.
      {"\xe2\x82\xac", "", "\xe2\x82\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text, c.kept), c.shown) << c.text;
}

TEST(PathText, AnOperandIsNeverAnOption) {
  EXPECT_EQ(operand_path("-s/x.png"), "./-s/x.png");
  EXPECT_EQ(operand_path("--help"), "./--help");
  EXPECT_EQ(operand_path("a/-s.png"), "a/-s.png");
  EXPECT_EQ(operand_path("/-s/x.png"), "/-s/x.png");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t10,20 3x4\n"), "10,20 3x4");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");      // NBSP, ideographic space
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
}

}  // namespace
}  // namespace lumencrop
