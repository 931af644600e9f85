// The capture lock.
#include "capture/capture_lock.h"

namespace lumencrop {

Result<std::optional<FileLock>> lock_capture(const Environment& env) {
  const auto runtime_dir = env.get("XDG_RUNTIME_DIR");
  // A relative value is not a runtime directory; it would put the lock
  // wherever the working directory happens to be.
  if (!runtime_dir || runtime_dir->empty() || runtime_dir->front() != '/') return std::nullopt;
  auto lock = try_lock_file(join_path(*runtime_dir, "lumencrop.lock"));
  if (!lock) return std::nullopt;
  if (!*lock) return fail("another capture is in progress");
  return lock;
}

}  // namespace lumencrop
