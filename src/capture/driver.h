// One screenshot from start to finish: lock, tools, name, freeze, target,
// capture, notification, editor, printed path, in that order.
#pragma once

#include "base/environment.h"
#include "base/error.h"
#include "capture/run_settings.h"

namespace lumencrop {

Status run_capture(const RunSettings& settings, const Environment& env);

}  // namespace lumencrop
