// wl-copy's standard error, held apart from ours.
//
// wl-copy leaves a clipboard server behind that lives until the clipboard
// next changes and keeps every stream it inherited. Were one of them the
// caller's, a caller reading our output through a pipe would wait for that
// server instead of for us. So wl-copy writes its messages into an
// anonymous file, which the server may keep open as long as it likes, and
// what is there once wl-copy has returned is passed on to our standard
// error.
#pragma once

#include <string_view>

#include "base/error.h"
#include "fs/file_descriptor.h"
#include "process/program_run.h"

namespace lumencrop {

class ClipboardMessages {
 public:
  // The error is the system's when no anonymous file can be made.
  static Result<ClipboardMessages> open();

  // wl-copy "--type" MIME_TYPE, standard output on the null device and
  // standard error into this file; the caller sets standard input.
  ProgramRun wl_copy_run(std::string_view mime_type) const;

  // Writes what wl-copy has written so far onto our standard error. A
  // standard error that takes nothing leaves nobody to tell: ignored.
  void pass_on() const;

 private:
  explicit ClipboardMessages(FileDescriptor file) : file_(std::move(file)) {}
  FileDescriptor file_;
};

}  // namespace lumencrop
