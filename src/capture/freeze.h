// Holding the screen still with hyprpicker while the user selects.
#pragma once

#include <optional>

#include "child_process.h"
#include "environment.h"

namespace lumencrop {

// Owns the running hyprpicker; releasing it kills and reaps it.
class FreezeGuard {
 public:
  explicit FreezeGuard(Child child) : child_(std::move(child)) {}
  FreezeGuard(FreezeGuard&&) = default;
  FreezeGuard& operator=(FreezeGuard&&) = default;
  ~FreezeGuard() { release(); }

  void release();

 private:
  std::optional<Child> child_;
};

// Starts hyprpicker and gives it time to take the screen. A freeze that
// cannot be made is logged as a warning and gives no guard.
std::optional<FreezeGuard> start_freeze(const Environment& env);

}  // namespace lumencrop
