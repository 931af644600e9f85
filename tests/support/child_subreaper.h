// Test support: the test process as a child subreaper, so that what
// lumencrop's children become after lumencrop has gone is seen by the test
// instead of by init.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace lumencrop::testing {

// While in scope, processes orphaned below the test process are handed to
// it, and one that has died stays its zombie until it reaps it. A child that
// lumencrop killed and reaped before ending is gone; one that died only by
// the parent-death signal after lumencrop had ended is a zombie here,
// however quickly the machine's init would have reaped it.
class ChildSubreaper {
 public:
  ChildSubreaper();
  // Kills and reaps every child the test process still has, then hands
  // orphans to init again.
  ~ChildSubreaper();
  ChildSubreaper(const ChildSubreaper&) = delete;
  ChildSubreaper& operator=(const ChildSubreaper&) = delete;

  // Reaps `pid`, by now a child of the test process, once it has ended, at
  // most `limit` later: its wait status, or nothing when it is still
  // running then (or is no child of ours).
  std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit) const;
};

}  // namespace lumencrop::testing
