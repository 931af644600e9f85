// Finding a program by name on PATH, by the one rule every start follows.
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"

namespace lumencrop {

// What a search for a program found.
struct ProgramSearch {
  std::string path{};  // the file to run; empty when there is none
  bool seen = false;   // a file of that name was found, runnable or not
  int error = 0;       // with no path: the errno a start would fail with
};

// Looks for `name` as execvp does: a name holding a slash is the file
// itself; otherwise each entry of env's PATH in order (an empty entry is the
// current directory; without PATH, the system's default "/bin:/usr/bin"),
// passing over entries where it is missing, and the first executable
// regular file is the one. When none is, the error is EACCES if one was
// found but refused (or an entry could not be searched), ENOENT otherwise.
ProgramSearch search_path(std::string_view name, const Environment& env);

// Whether a file named `name` of any kind, executable or not, is in one of
// the entries of env's PATH: such a program is there, though it may fail to
// start. Without PATH nothing is there: a launcher that cleared it is told
// so at once, rather than finding whatever the system's default holds.
bool exists_on_path(std::string_view name, const Environment& env);

}  // namespace lumencrop
