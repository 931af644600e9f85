// The end-to-end fixture: runs the built lumencrop binary in a fresh
// directory with a controlled environment whose PATH holds only stand-ins.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stand_ins.h"
#include "support/temp_dir.h"

namespace lumencrop::testing {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output, bytes
  std::string err;  // standard error, bytes
};

// A started lumencrop that the test finishes itself (to signal it first).
struct RunningProgram {
  pid_t pid = -1;
  std::string out_path, err_path;
};

// Members are public so that tables of cases can arrange a run.
class LumencropTest : public ::testing::Test {
 public:
  LumencropTest();

  // Runs lumencrop with `args` (program path added) and waits for it, at
  // most 30 seconds.
  RunResult run(const std::vector<std::string>& args);
  // Runs lumencrop with standard output and error on pipes, as a caller
  // reading them to their end does: the result holds what came before both
  // pipes reached end of file, at most `limit` after the start.
  // `streams_closed` says whether they did.
  struct PipedRun {
    RunResult result;
    bool streams_closed = false;
  };
  PipedRun run_through_pipes(const std::vector<std::string>& args, std::chrono::milliseconds limit);
  // Runs lumencrop with a pseudo-terminal as standard output; `out` is what
  // reached the terminal.
  RunResult run_on_terminal(const std::vector<std::string>& args);
  RunningProgram start(const std::vector<std::string>& args);
  RunResult finish(RunningProgram& program);

  // Environment of the next runs; starts with HOME, PATH, NO_COLOR=1 and
  // XDG_RUNTIME_DIR (an empty directory of the test's).
  std::map<std::string, std::string> env;

  void write_config(const std::string& text);

  // The program started, also its argv[0]: the built binary unless a test
  // points it at another name for it.
  std::string program = LUMENCROP_BINARY;  // $HOME/.config/lumencrop/config.toml

  TempDir root;
  std::string home, bin, work;
  StandIns stand_ins;
};

// True when no process with that pid exists any more.
bool process_gone(pid_t pid);

}  // namespace lumencrop::testing
