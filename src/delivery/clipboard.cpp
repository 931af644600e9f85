// wl-copy fed and judged.
#include "delivery/clipboard.h"

#include <utility>

#include "delivery/clipboard_messages.h"
#include "process/run.h"

namespace lumencrop {

Status copy_to_clipboard(std::string_view mime_type, Input content,
                         std::chrono::milliseconds time_limit) {
  auto messages = ClipboardMessages::open();
  if (!messages) return fail(messages.error().context("spawning wl-copy"));
  ProgramRun copy = messages->wl_copy_run(mime_type);
  copy.stdin_mode = Stdio::pipe;
  copy.time_limit = time_limit;
  auto copied = run_program(std::move(copy), content,
                            {.start = "spawning wl-copy", .wait = "waiting for wl-copy"});
  // Also after a failure: wl-copy's own words on why come before our report.
  messages->pass_on();
  if (!copied) return fail(copied.error());
  // A wl-copy that could not reach the compositor ends early, and the
  // input it left unread is a broken pipe: its status says why.
  if (auto judged = copied->judged(); !judged) return fail(judged.error());
  if (copied->feed_error) return fail(std::move(*copied->feed_error).context("piping to wl-copy"));
  return {};
}

}  // namespace lumencrop
