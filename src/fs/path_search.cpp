// PATH lookups.
#include "fs/path_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumencrop {

namespace {

// What execvp searches when PATH is not set at all.
constexpr std::string_view DEFAULT_PATH = "/bin:/usr/bin";

std::string candidate_path(std::string_view entry, std::string_view name) {
  if (entry.empty()) return std::string(name);
  std::string path(entry);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// The errors after which execvp goes on to the next entry.
bool passed_over(int errnum) {
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ENODEV:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

ProgramSearch search_path(std::string_view name, const Environment& env) {
  ProgramSearch search;
  // A NUL byte would silently shorten the path the system sees.
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    search.error = ENOENT;
    return search;
  }
  if (name.find('/') != std::string_view::npos) {
    // Not searched: the start itself tells what is wrong with it.
    search.path = std::string(name);
    struct stat info {};
    search.seen = ::stat(search.path.c_str(), &info) == 0;
    return search;
  }
  const auto path = env.get("PATH");
  std::string_view rest = path ? std::string_view(*path) : DEFAULT_PATH;
  bool refused = false;
  // Empty entries are kept: "", ":x" and "x::y" all include the current directory.
  for (;;) {
    const auto colon = rest.find(':');
    std::string candidate = candidate_path(rest.substr(0, colon), name);
    struct stat info {};
    if (candidate.find('\0') != std::string::npos) {
      // Skipped, as the system could not be given that name.
    } else if (::stat(candidate.c_str(), &info) != 0) {
      if (errno == EACCES) {
        refused = true;
      } else if (!passed_over(errno)) {
        search.error = errno;
        return search;
      }
    } else {
      search.seen = true;
      if (S_ISREG(info.st_mode) &&
          ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
        search.path = std::move(candidate);
        return search;
      }
      refused = true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  search.error = refused ? EACCES : ENOENT;
  return search;
}

bool exists_on_path(std::string_view name, const Environment& env) {
  return env.get("PATH").has_value() && search_path(name, env).seen;
}

}  // namespace lumencrop
