// What the compositor answered a capture session and its frame, gathered
// from its events, and what they come to: a buffer to offer, grim instead,
// or the compositor's refusal. Kept apart from the connection so that every
// answer a compositor can give is checked without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace lumencrop {

// The session's constraints, as its events told them before "done".
struct SessionAnswers {
  std::optional<std::uint32_t> width{};   // buffer_size
  std::optional<std::uint32_t> height{};  // buffer_size
  std::vector<std::uint32_t> shm_formats{};
  bool done = false;
  bool stopped = false;
};

// The frame's events: its transform, then ready or failed.
struct FrameAnswers {
  std::uint32_t transform = 0;
  bool ready = false;
  std::optional<std::uint32_t> failure{};  // ext_image_copy_capture_frame_v1's reason
};

// The shared-memory buffer to offer.
struct BufferChoice {
  std::uint32_t format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // bytes a row, 4 a pixel
};

// grim takes the shot instead, for this reason (a DEBUG event).
struct UseGrim {
  std::string reason;
};

// After "done" or "stopped": the buffer, grim, or the compositor's refusal
// ("the compositor could not capture NAME: it stopped the session").
Result<std::variant<BufferChoice, UseGrim>> choose_buffer(const SessionAnswers& answers,
                                                          const std::string& name);

// After "ready" or "failed": nothing, or the compositor's refusal in its
// words ("the compositor could not capture NAME: the buffer did not meet its
// constraints").
Status frame_outcome(const FrameAnswers& answers, const std::string& name);

}  // namespace lumencrop
