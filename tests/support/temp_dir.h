// A fresh directory under /tmp, removed with everything in it at the end.
#pragma once

#include <string>

namespace lumencrop::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `name`.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string file(const std::string& name) const { return *this / name; }

 private:
  std::string path_;
};

// Small file helpers for tests: whole-file reads and writes.
std::string read_file_or_empty(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool path_exists(const std::string& path);

}  // namespace lumencrop::testing
