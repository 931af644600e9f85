// Programs started for the user and let go: they outlive us and keep
// nothing of ours.
#pragma once

#include "error.h"
#include "process/child.h"

namespace lumencrop {

// Starts `options` in a session of its own, with the null device as its
// standard streams (whatever `options` says about them), without the
// parent-death signal, and does not wait for it: it passes to the system
// when we end. The error is the system error of the failed start.
Status start_detached(SpawnOptions options);

}  // namespace lumencrop
