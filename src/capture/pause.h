// Waiting a fixed time on the monotonic clock.
#pragma once

#include <chrono>

namespace lumencrop {

// Returns once `length` has passed on the monotonic clock, however often the
// sleep is interrupted; a clock change does not shorten or stretch it. A
// termination signal still ends the process during the wait (its handler
// does not return).
void pause_for(std::chrono::nanoseconds length);

}  // namespace lumencrop
