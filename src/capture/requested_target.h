// What a run asks to capture or record beyond its mode: the settings' own
// request, with the remembered region (--last-region) and the menu program
// (--menu) looked up, before anything is started.
#pragma once

#include "base/environment.h"
#include "base/error.h"
#include "capture/run_settings.h"
#include "capture/selection.h"

namespace lumencrop {

Result<TargetRequest> requested_target(const RunSettings& settings, const Environment& env);

}  // namespace lumencrop
