// wl-copy's messages through an anonymous file.
#include "delivery/clipboard_messages.h"

#include <unistd.h>

#include "fs/descriptor_io.h"

namespace lumencrop {

Result<ClipboardMessages> ClipboardMessages::open() {
  auto file = make_anonymous_file("wl-copy stderr");
  if (!file) return fail(std::move(file.error()));
  return ClipboardMessages(std::move(*file));
}

ProgramRun ClipboardMessages::wl_copy_run(std::string_view mime_type) const {
  return {.program = "wl-copy",
          .args = {"--type", std::string(mime_type)},
          .stdout_mode = Stdio::null,
          .stderr_to = file_.get()};
}

void ClipboardMessages::pass_on() const {
  // The server may still be writing: what it adds later is not ours to wait
  // for.
  auto text = read_from_start(file_.get());
  if (text && !text->empty()) static_cast<void>(write_all(STDERR_FILENO, *text));
}

}  // namespace lumencrop
