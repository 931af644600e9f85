// Holding the screen still with hyprpicker while the user selects.
#pragma once

#include <optional>

#include "environment.h"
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

// Starts hyprpicker and gives it time to take the screen. A freeze that
// cannot be made is logged as a warning and gives no guard.
std::optional<FreezeGuard> start_freeze(const Environment& env);

}  // namespace lumencrop
