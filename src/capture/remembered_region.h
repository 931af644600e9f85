// The last region-mode rectangle, kept for --last-region in the login
// session's runtime folder: it lasts for the session, and a run that writes
// nothing to disk (a shot only on the clipboard) still writes nothing there.
#pragma once

#include <optional>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"
#include "base/paths.h"
#include "compositor/geometry.h"

namespace lumencrop {

// "lumencrop/last-region" in the runtime folder (XDG_RUNTIME_DIR); nothing
// without one.
std::optional<Path> remembered_region_path(const Environment& env);

// The rectangle kept there: "no region remembered yet" without a file,
// "the remembered region in PATH is not a rectangle" for one that does not
// hold "X,Y WxH" (a width and height of at least 1) and a line feed.
Result<Geometry> recall_region(const Environment& env);

// Keeps `rectangle` (grim's "X,Y WxH") and a line feed there, replacing
// the last one whole; the folder is made (mode 0700) when missing. Without
// a runtime folder nothing is kept, which a DEBUG event says.
Status remember_region(const Environment& env, std::string_view rectangle);

}  // namespace lumencrop
