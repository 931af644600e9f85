// A program run as its caller describes it: what to start and how, what
// each of its standard streams is, and how long it may take. Child::spawn
// starts one; run_program runs one from start to end. A program that is let
// go is described apart (DetachedProgram), since none of this applies to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fs/file_descriptor.h"

namespace lumencrop {

// What one of the child's standard streams is connected to.
enum class Stdio { inherit, null, pipe };

struct ProgramRun {
  std::string program{};  // looked up on PATH (search_path), unless `path` is set
  // The file to run when the caller has already looked `program` up; the
  // program still sees `program` as its name.
  std::string path{};
  std::vector<std::string> args{};  // argv[1..]
  // The child's argv[0] when not empty; otherwise the program's name.
  std::string arg0{};
  // Variables set in the child on top of our own environment, in order.
  std::vector<std::pair<std::string, std::string>> env_overrides{};
  Stdio stdin_mode = Stdio::inherit;
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  // Asks for a piped standard output of this many bytes, so that a writer of
  // large data waits on us less often; 0 keeps the kernel's default.
  std::size_t stdout_pipe_bytes = 0;
  // When valid, becomes the child's standard input (stdin_mode is ignored);
  // the parent's copy is closed once the child has started.
  FileDescriptor stdin_from{};
  // When valid, the child's standard error is a duplicate of it
  // (stderr_mode is ignored); the descriptor stays the caller's.
  int stderr_to = -1;
  // Starts the child as the leader of a process group of its own, so that
  // kill() also reaches whatever it started in the background and left
  // holding our pipes.
  bool own_process_group = false;
  // Starts the child as the leader of a session of its own, away from our
  // terminal and our process group, for a program meant to outlive us
  // (which also wants dies_with_parent off).
  bool new_session = false;
  // The child is sent SIGKILL when the thread that started it ends, which
  // is when the program ends however it ends. Right for every child that is
  // waited for; a child meant to outlive the program is started without it.
  // The signal is tied to the starting thread, not the process, so such a
  // child must be started on a thread that lives as long as the child is
  // needed (here always the main thread).
  bool dies_with_parent = true;

  // What run_program makes of the description; Child::spawn ignores it.
  // How long the run may take, from its start until its piped streams have
  // ended and it has ended: then it is killed (with its group, when it
  // leads one) and counts as unfinished.
  std::optional<std::chrono::nanoseconds> time_limit{};
  // The most each piped output stream may bring: far beyond any real
  // answer, and a bound on what a runaway program can make us hold. A
  // stream beyond it ends the run at once.
  std::size_t output_limit = std::size_t{16} << 20;
};

}  // namespace lumencrop
