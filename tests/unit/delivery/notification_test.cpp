// notify-send's arguments for each outcome.
#include "delivery/notification.h"

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using Args = std::vector<std::string>;

TEST(NotificationArgsTest, BodyNamesTheOutcomeAndTheIconOnlyAnExistingFile) {
  const testing::TempDir dir;
  const std::string saved = dir.file("shot.png");
  testing::write_text(saved, "png");
  // This file is never created, so its cases must come out without -i.
  const std::string missing = dir.file("gone.png");
  // The byte 0xff cannot occur in UTF-8, so the shown text and the real path must differ.
  const std::string odd = dir.file("odd\xff.png");
  testing::write_text(odd, "png");
  const std::string marked = dir.file("a&b <c>.png");
  testing::write_text(marked, "png");

  // The timeout is unsigned and 32 bits wide, and its largest value must be printed without a
  // sign.
  struct Case {
    CaptureOutcome::Kind kind;
    std::uint32_t timeout;
    std::string path;
    Args expected;
  };
  // The icon depends on the file being there, not on the outcome: a saved shot whose file is gone
  // gets no -i. The body for copied_only does not mention the path. Where the body alters the
  // name, -i still carries the path's own bytes, since it has to open the file.
  const std::vector<Case> cases{
      {CaptureOutcome::Kind::saved,
       5000,
       saved,
       {"Screenshot", "Saved to <i>" + saved + "</i>", "-t", "5000", "-a", "lumencrop", "-i",
        saved}},
      {CaptureOutcome::Kind::copied_only,
       0,
       missing,
       {"Screenshot", "Copied to clipboard", "-t", "0", "-a", "lumencrop"}},
      {CaptureOutcome::Kind::saved,
       4294967295u,
       missing,
       {"Screenshot", "Saved to <i>" + missing + "</i>", "-t", "4294967295", "-a", "lumencrop"}},
      // A path that is not UTF-8 is shown with U+FFFD; the icon is the file.
      {CaptureOutcome::Kind::saved,
       1,
       odd,
       {"Screenshot", "Saved to <i>" + dir.file("odd\xEF\xBF\xBD.png") + "</i>", "-t", "1", "-a",
        "lumencrop", "-i", odd}},
      // The body is markup: the name's own &, < and > are escaped there.
      {CaptureOutcome::Kind::saved,
       2,
       marked,
       {"Screenshot", "Saved to <i>" + dir.file("a&amp;b &lt;c&gt;.png") + "</i>", "-t", "2", "-a",
        "lumencrop", "-i", marked}},
  };
  for (const auto& c : cases) {
    // Arguments are compared as a whole list, so their order counts too.
    EXPECT_EQ(notification_args({c.kind}, c.timeout, c.path), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace lumencrop
