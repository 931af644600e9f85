// The one place where the configuration and the command line meet: every
// rule that merges the two, or lets one exclude the other, is decided here.
#pragma once

#include "base/error.h"
#include "capture/run_settings.h"
#include "cli/command_line.h"
#include "config/config.h"

namespace lumencrop {

// The settings of this run. Fails when the command line asks for what the
// configuration cannot give ("--edit needs edit_command in the
// configuration").
Result<RunSettings> settle(const Settings& config, const Cli& cli);

}  // namespace lumencrop
