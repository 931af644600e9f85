// Monotonic pauses.
#include "capture/pause.h"

#include <thread>

namespace lumencrop {

void pause_for(std::chrono::nanoseconds length) {
  // sleep_until resumes after interruptions until the deadline has passed.
  const auto deadline = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

}  // namespace lumencrop
