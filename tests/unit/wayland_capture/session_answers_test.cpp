// The compositor's answers to a session and its frame: the buffer chosen
// from its offers, grim where none fits, and its refusals in its words.
#include "wayland_capture/session_answers.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wayland_capture/frame_image.h"

namespace lumencrop {
namespace {

TEST(ChooseBuffer, TakesAnEightBitFormatOverATenBitOne) {
  // The ten-bit format is listed first, so taking the first known offer would fail this test.
  const SessionAnswers answers{
      .width = 800, .height = 600, .shm_formats = {SHM_XRGB2101010, SHM_XBGR8888}, .done = true};
  auto choice = choose_buffer(answers, "DP-1");
  ASSERT_TRUE(choice);
  // The choice is a variant inside a Result: the first check rules out an error, and get_if gives
  // null if grim was chosen instead.
  const auto* buffer = std::get_if<BufferChoice>(&*choice);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->format, SHM_XBGR8888);
  EXPECT_EQ(buffer->width, 800U);
  EXPECT_EQ(buffer->height, 600U);
  // Four bytes a pixel with no padding: 800 * 4 = 3200.
  EXPECT_EQ(buffer->stride, 3200U);
}

TEST(ChooseBuffer, GrimWhereNoFormatIsKnown) {
  struct Case {
    std::vector<std::uint32_t> formats;
    std::string reason;
  };
  // Unknown formats are listed in hexadecimal, while an empty offer gets a reason of its own.
  const std::vector<Case> cases{
      {{0x36314752}, "no buffer format lumencrop knows among DP-1's (0x36314752)"},
      {{}, "the compositor offers DP-1 no shared-memory buffer"},
  };
  for (const Case& c : cases) {
    // The size is valid and the session done, so the formats alone decide. Falling back to grim is
    // a successful choice, not an error.
    const SessionAnswers answers{.width = 8, .height = 6, .shm_formats = c.formats, .done = true};
    auto choice = choose_buffer(answers, "DP-1");
    ASSERT_TRUE(choice);
    const auto* grim = std::get_if<UseGrim>(&*choice);
    ASSERT_NE(grim, nullptr);
    EXPECT_EQ(grim->reason, c.reason);
  }
}

TEST(ChooseBuffer, RefusalsAreTheCompositors) {
  // Each offers XRGB8888; the size and the last event differ. (Whole
  // SessionAnswers in the table trip g++ 12's maybe-uninitialized at -O3.)
  struct Case {
    std::optional<std::uint32_t> width, height;
    bool stopped;
    std::string message;
  };
  // The first row has a usable size and format, so being stopped outweighs both. A width of 0 is
  // reported just like a missing size, and 70000 is refused for its width alone, the height being
  // an ordinary 6.
  const std::vector<Case> cases{
      {8, 6, true, "the compositor could not capture DP-1: it stopped the capture session"},
      {std::nullopt, std::nullopt, false,
       "the compositor could not capture DP-1: it gave no buffer size"},
      {0, 6, false, "the compositor could not capture DP-1: it gave no buffer size"},
      {70000, 6, false,
       "the compositor could not capture DP-1: a 70000x6 buffer is beyond any screen"},
  };
  for (const Case& c : cases) {
    SessionAnswers answers;
    answers.width = c.width;
    answers.height = c.height;
    answers.shm_formats.push_back(SHM_XRGB8888);
    // Exactly one of the two flags is set, so each case ends either with done or with the session
    // stopped.
    answers.done = !c.stopped;
    answers.stopped = c.stopped;
    auto choice = choose_buffer(answers, "DP-1");
    ASSERT_FALSE(choice) << c.message;
    EXPECT_EQ(choice.error().message(), c.message);
  }
}

TEST(FrameOutcome, ReadyOrTheReasonItFailed) {
  // Ready with no failure set is the one successful outcome here.
  EXPECT_TRUE(frame_outcome({.ready = true}, "DP-1"));
  struct Case {
    FrameAnswers answers;
    std::string message;
  };
  // A failure of 0 is still a failure, so its presence must be tested and not its value: the last
  // row, with no failure and no ready, gets a different message.
  const std::vector<Case> cases{
      {{.failure = 0}, "the compositor could not capture DP-1: the capture failed"},
      {{.failure = 1},
       "the compositor could not capture DP-1: the buffer did not meet its constraints"},
      {{.failure = 2}, "the compositor could not capture DP-1: it stopped the capture session"},
      {{}, "the compositor could not capture DP-1: the frame never became ready"},
  };
  for (const Case& c : cases) {
    auto outcome = frame_outcome(c.answers, "DP-1");
    ASSERT_FALSE(outcome) << c.message;
    EXPECT_EQ(outcome.error().message(), c.message);
  }
}

}  // namespace
}  // namespace lumencrop
