// Path joining and the text forms of paths and child output.
#include <gtest/gtest.h>

#include "paths.h"
#include "utf8.h"

namespace lumencrop {
namespace {

// Small tables and literal bytes check join_path, display_path and the UTF-8 helpers. In joining,
// an absolute tail replaces the base, an empty base adds no separator, and an empty tail still
// leaves one, so /pics becomes /pics/.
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
  // E2 82 correctly begins a three-byte sequence, so both bytes share one replacement and z
  // survives. In the next case A0 may not follow ED, so the three bytes are replaced one by one.
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // truncated sequence
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                                        // overlong
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\xB7"));
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t10,20 3x4\n"), "10,20 3x4");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");      // NBSP, ideographic space
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
}

}  // namespace
}  // namespace lumencrop
