// Starting a child and letting it go.
#include "process/detached.h"

#include <utility>

namespace lumencrop {

Status start_detached(SpawnOptions options) {
  // Nothing of the caller's may stay open in a program that outlives us
  // (a script reading our output would wait for it), and neither a
  // terminal the caller closes nor our own end may take it with it.
  options.stdin_mode = Stdio::null;
  options.stdout_mode = Stdio::null;
  options.stderr_mode = Stdio::null;
  options.stdin_from.reset();
  options.stderr_to = -1;
  options.own_process_group = false;
  options.new_session = true;
  options.dies_with_parent = false;
  auto child = Child::spawn(std::move(options));
  if (!child) return fail(std::move(child.error()));
  child->detach();
  return {};
}

}  // namespace lumencrop
