// Test support: a temporary directory of stand-in programs put first (and
// alone) on PATH for the duration of a test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/environment.h"
#include "support/temp_dir.h"

namespace lumencrop::testing {

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An environment holding only PATH, or nothing without `path`.
inline Environment with_path(const std::optional<std::string>& path) {
  Environment env;
  if (path) env.set("PATH", *path);
  return env;
}

// The script of a stand-in that lists its own open descriptors; `ls` adds
// only its handle on the listed directory.
inline constexpr const char* LIST_DESCRIPTORS = "exec ls -l /proc/self/fd";

// The lines of such a listing for descriptors that are neither a standard
// stream nor that handle: whatever leaked into the child. The second member
// counts the descriptors seen at all, so that an empty listing is noticed.
inline std::pair<std::vector<std::string>, int> foreign_descriptors(const std::string& listing) {
  std::vector<std::string> foreign;
  int seen = 0;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    ++seen;
    const auto space = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    const std::string target = line.substr(arrow + 4);
    const bool own_handle = target.rfind("/proc/", 0) == 0 && target.size() > 9 &&
                            target.compare(target.size() - 3, 3, "/fd") == 0;
    if (fd > 2 && !own_handle) foreign.push_back(line);
  }
  return {foreign, seen};
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Stand-in scripts live in `bin`, which is all of PATH while the fixture
// runs; each script sets its own PATH for the tools it uses. $DIR in a
// script body is the directory, where it may record what it saw.
class StandInTest : public ::testing::Test {
 protected:
  StandInTest() : path_(std::string("PATH"), bin_.path()) {}

  void stand_in(const std::string& name, const std::string& body) {
    const std::string path = bin_.file(name);
    write_text(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nDIR='" + bin_.path() + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  std::string recorded(const std::string& name) const {
    return read_text(bin_.file(name)).value_or("<missing>");
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(bin_.file(name)); }
  const std::string& dir() const { return bin_.path(); }

 private:
  TempDir bin_;
  ScopedEnv path_;
};

}  // namespace lumencrop::testing
