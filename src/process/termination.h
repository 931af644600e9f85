// Ending our children when we are ended: the process-wide table of running
// children and the handlers, for every signal whose default action ends the
// process, that read it. When lumencrop is ended by such a signal (also
// SIGABRT from std::terminate, and a fault of its own), its children are
// killed and reaped before it ends by that signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace lumencrop {

// The signals that end the process by default and can be caught, but for
// the synchronous faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL): those are
// delivered to the faulting thread whatever it blocks.
sigset_t termination_set();

// Blocks the termination signals in the calling thread while in scope.
// Threads started meanwhile keep them blocked for good, so the termination
// handlers only ever run on threads that cannot be in the middle of reaping
// (a fault excepted, which ends the program anyway).
class BlockedTerminationSignals {
 public:
  BlockedTerminationSignals();
  ~BlockedTerminationSignals();
  BlockedTerminationSignals(const BlockedTerminationSignals&) = delete;
  BlockedTerminationSignals& operator=(const BlockedTerminationSignals&) = delete;

 private:
  sigset_t previous_;
};

// Records a running child for the handlers. Called with the termination
// signals blocked, so that no handler runs between the start and this.
void register_child(pid_t pid);

// Forgets a child; called, with the signals blocked, before it is reaped so
// that a handler never signals a pid that has become free for reuse.
void deregister_child(pid_t pid);

// Names a file that the handlers remove after the children are gone: a
// file this run created and has not finished, which would otherwise be left
// behind empty or half written. One at a time; a path too long for the
// handler's buffer is not watched.
class RemovedOnTermination {
 public:
  explicit RemovedOnTermination(const char* path);
  ~RemovedOnTermination();
  RemovedOnTermination(const RemovedOnTermination&) = delete;
  RemovedOnTermination& operator=(const RemovedOnTermination&) = delete;
};

// Names a file set aside under another name while its own name is being
// written anew: the handlers put it back (rename `kept` over `name`) after
// the children are gone, so that a run ended halfway leaves the user's file
// as it was. One at a time; paths too long for the handler's buffers are
// not watched.
class RestoredOnTermination {
 public:
  RestoredOnTermination(const char* kept, const char* name);
  ~RestoredOnTermination();
  RestoredOnTermination(const RestoredOnTermination&) = delete;
  RestoredOnTermination& operator=(const RestoredOnTermination&) = delete;
};

// Installs the handler for every signal that ends the process and is at
// its default disposition at start: an ignored signal stays ignored, as the
// user who started us wanted, and a handler already installed (a
// sanitizer's) stays in place. The handler kills every running child, then
// reaps them, then ends the process as the signal would have. Called once
// by the entry.
void install_termination_handlers();

}  // namespace lumencrop
