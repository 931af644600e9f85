// One screenshot from start to finish: lock, tools, name, freeze, target,
// capture, notification, editor, printed path, in that order.
#pragma once

#include "capture/capture_overrides.h"
#include "capture/mode.h"
#include "config/config.h"
#include "environment.h"
#include "error.h"

namespace lumencrop {

Status run_capture(Mode mode, const Config& config, CaptureOverrides overrides,
                   const Environment& env);

}  // namespace lumencrop
