// Holding the screen still with hyprpicker while the user selects.
#pragma once

#include <chrono>
#include <optional>

#include "base/environment.h"
#include "process/child.h"

namespace lumencrop {

// Owns the running hyprpicker; the freeze ends, and hyprpicker is killed
// and reaped, when the guard goes.
class FreezeGuard {
 public:
  explicit FreezeGuard(Child child) : child_(std::move(child)) {}

 private:
  Child child_;  // killed and reaped by its own destructor
};

// Starts hyprpicker and returns once its frozen overlay is listed on every
// monitor (after a fixed pause where the compositor does not list layers).
// A freeze that cannot be made, or is not shown within `timeout`, is logged
// as a warning, leaves no hyprpicker behind and gives no guard.
std::optional<FreezeGuard> start_freeze(const Environment& env, std::chrono::milliseconds timeout);

}  // namespace lumencrop
