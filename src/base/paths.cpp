// Path joining and the text forms of paths.
#include "base/paths.h"

#include "base/utf8.h"

namespace lumencrop {

Path join_path(std::string_view base, std::string_view tail) {
  if (!tail.empty() && tail.front() == '/') return Path(tail);
  Path out(base);
  // An empty base gets no slash, which would turn the relative tail "a" into the absolute "/a".
  if (!out.empty() && out.back() != '/') out += '/';
  out += tail;
  return out;
}

std::string display_path(std::string_view path) {
  return utf8_lossy(path);
}

Path operand_path(std::string_view path) {
  // A lone "-" is covered too and becomes "./-".
  if (path.starts_with('-')) return "./" + Path(path);
  return Path(path);
}

}  // namespace lumencrop
