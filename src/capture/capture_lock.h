// One capture at a time: a second run while another selects, freezes or
// captures would stack a second selection or freeze on the screen.
#pragma once

#include <optional>

#include "base/environment.h"
#include "base/error.h"
#include "fs/file_lock.h"

namespace lumencrop {

// The lock on "lumencrop.lock" in XDG_RUNTIME_DIR, to be held for the whole
// run. Fails with "another capture is in progress" while another run holds
// it. Without an absolute XDG_RUNTIME_DIR, or when the file cannot be opened
// or locked, the run goes on unguarded: nothing, and nothing said.
Result<std::optional<FileLock>> lock_capture(const Environment& env);

}  // namespace lumencrop
