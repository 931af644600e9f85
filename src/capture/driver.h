// One screenshot from start to finish: lock, tools, name, freeze, target,
// capture, notification, editor, printed path, in that order.
#pragma once

#include "capture/run_settings.h"
#include "environment.h"
#include "error.h"

namespace lumencrop {

Status run_capture(const RunSettings& settings, const Environment& env);

}  // namespace lumencrop
