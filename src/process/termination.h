// Ending our children when we are ended: the process-wide table of running
// children and the handlers for SIGINT, SIGTERM and SIGHUP that read it.
// When lumencrop is ended by one of them, its children are killed and
// reaped before it ends.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace lumencrop {

// SIGINT, SIGTERM and SIGHUP.
sigset_t termination_set();

// Blocks the termination signals in the calling thread while in scope.
// Threads started meanwhile keep them blocked for good, so the termination
// handlers only ever run on threads that cannot be in the middle of reaping.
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

// Installs handlers for the termination signals (those not ignored at
// start) that kill and reap every running child, then end the process as
// the signal would have. Called once by the entry.
void install_termination_handlers();

}  // namespace lumencrop
