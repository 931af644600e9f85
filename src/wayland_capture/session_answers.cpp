// The compositor's answers judged.
#include "wayland_capture/session_answers.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "wayland_capture/frame_image.h"

namespace lumencrop {

namespace {

// 8-bit first: the same pixels in less memory than 10-bit ones.
constexpr std::array<std::uint32_t, 8> PREFERENCE{SHM_XRGB8888,    SHM_ARGB8888,    SHM_XBGR8888,
                                                  SHM_ABGR8888,    SHM_XRGB2101010, SHM_ARGB2101010,
                                                  SHM_XBGR2101010, SHM_ABGR2101010};

std::string refused(const std::string& name, const std::string& why) {
  return fmt::format("the compositor could not capture {}: {}", name, why);
}

}  // namespace

Result<std::variant<BufferChoice, UseGrim>> choose_buffer(const SessionAnswers& answers,
                                                          const std::string& name) {
  using Choice = std::variant<BufferChoice, UseGrim>;
  // Tested first, so a stopped session is an error even when a size and formats had already
  // arrived.
  if (answers.stopped) return fail(refused(name, "it stopped the capture session"));
  // Presence is tested before the values are read; a size of zero counts as none.
  if (!answers.width || !answers.height || *answers.width == 0 || *answers.height == 0) {
    return fail(refused(name, "it gave no buffer size"));
  }
  // Four bytes a pixel, rows of at most 2^31 bytes: no screen comes near.
  if (*answers.width > (1U << 16) || *answers.height > (1U << 16)) {
    return fail(refused(
        name, fmt::format("a {}x{} buffer is beyond any screen", *answers.width, *answers.height)));
  }
  // The outer loop runs over PREFERENCE, so the compositor's own order does not matter: offered
  // SHM_ABGR8888 and then SHM_XRGB8888, this picks SHM_XRGB8888.
  for (const auto format : PREFERENCE) {
    if (std::find(answers.shm_formats.begin(), answers.shm_formats.end(), format) !=
        answers.shm_formats.end()) {
      // Rows are packed without padding, the least stride frame_image accepts. The size limit
      // above keeps it to 65536 * 4 = 262144 at most.
      return Choice{BufferChoice{.format = format,
                                 .width = *answers.width,
                                 .height = *answers.height,
                                 .stride = *answers.width * 4}};
    }
  }
  // Having no usable format is not a failure: both answers from here on are UseGrim values that
  // carry the reason, unlike the errors above.
  if (answers.shm_formats.empty()) {
    return Choice{UseGrim{fmt::format("the compositor offers {} no shared-memory buffer", name)}};
  }
  // The formats are listed in the order offered, so 5 and 9 read as "0x5, 0x9".
  std::string offered;
  for (const auto format : answers.shm_formats) {
    offered += fmt::format("{}{:#x}", offered.empty() ? "" : ", ", format);
  }
  return Choice{
      UseGrim{fmt::format("no buffer format lumencrop knows among {}'s ({})", name, offered)}};
}

Status frame_outcome(const FrameAnswers& answers, const std::string& name) {
  // A reported failure outweighs ready, so a frame with both set is still an error.
  if (answers.failure) {
    switch (*answers.failure) {
      case 1:
        return fail(refused(name, "the buffer did not meet its constraints"));
      case 2:
        return fail(refused(name, "it stopped the capture session"));
      // Any other reason, 0 included, gets the general message.
      default:
        return fail(refused(name, "the capture failed"));
    }
  }
  // Neither failed nor ready is an error too; success needs ready set and no failure.
  if (!answers.ready) return fail(refused(name, "the frame never became ready"));
  return {};
}

}  // namespace lumencrop
