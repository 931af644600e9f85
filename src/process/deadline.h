// A point in time a wait must not pass, or none: the one conversion of a
// limit into what ppoll takes.
#pragma once

#include <time.h>

#include <chrono>
#include <optional>

namespace lumencrop {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // No limit: a wait lasts as long as it must.
  static Deadline none() { return Deadline(); }
  // A limit too long to be reached is none (rather than a sum that wraps).
  static Deadline after(std::chrono::nanoseconds limit) {
    const auto now = Clock::now();
    if (limit > Clock::time_point::max() - now) return none();
    return Deadline(now + std::chrono::duration_cast<Clock::duration>(limit));
  }
  static Deadline after(std::optional<std::chrono::nanoseconds> limit) {
    return limit ? after(*limit) : none();
  }

  bool limited() const { return at_.has_value(); }
  bool passed() const { return at_ && Clock::now() >= *at_; }
  // What is left, never negative; only meaningful when limited().
  std::chrono::nanoseconds remaining() const {
    if (!at_) return std::chrono::nanoseconds::max();
    const auto left = *at_ - Clock::now();
    return left > Clock::duration::zero()
               ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
               : std::chrono::nanoseconds::zero();
  }
  // ppoll's timeout: what is left, or none for a wait without limit. The
  // caller keeps the value alive while it waits.
  std::optional<timespec> poll_timeout() const {
    if (!at_) return std::nullopt;
    const auto ns = remaining().count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  }

 private:
  Deadline() = default;
  explicit Deadline(Clock::time_point at) : at_(at) {}
  std::optional<Clock::time_point> at_{};
};

}  // namespace lumencrop
