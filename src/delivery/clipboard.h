// The clipboard: what a run copies goes to wl-copy, which is judged like
// every program whose work the run reports.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"
#include "process/pump.h"

namespace lumencrop {

// `content` offered on the clipboard as `mime_type` through wl-copy's
// standard input, closed after the last byte so that wl-copy knows it is
// complete; called only with the whole content in hand. wl-copy's own words
// go to our standard error, and its failure is ours: "wl-copy exited with
// {}", "wl-copy did not finish within {} ms", or "piping to wl-copy" when it
// ended well but took only part of the content.
Status copy_to_clipboard(std::string_view mime_type, Input content,
                         std::chrono::milliseconds time_limit);

}  // namespace lumencrop
