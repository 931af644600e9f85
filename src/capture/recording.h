// A screen recording from start to finish: lock, tools, target, the file's
// name, the recorder until it is stopped, then the clipboard, the
// notification, the editor and the printed path, as for a shot. And the
// stop asked for by another run.
#pragma once

#include "base/environment.h"
#include "base/error.h"
#include "capture/run_settings.h"

namespace lumencrop {

// Records the target into the file, holding the capture lock, until
// SIGINT, SIGTERM or SIGHUP (which --stop and a second --record send), the
// record limit or the recorder's own end. With the lock taken by a
// recording, that recording is stopped instead.
Status run_recording(const RunSettings& settings, const Environment& env);

// --stop: the recording in progress stopped and awaited; "no recording in
// progress" without one.
Status stop_recording(const Environment& env);

}  // namespace lumencrop
