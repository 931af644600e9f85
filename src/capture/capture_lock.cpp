// The capture lock.
#include "capture/capture_lock.h"

#include "directories/directories.h"

namespace lumencrop {

Result<std::optional<FileLock>> lock_capture(const Environment& env) {
  const auto folder = runtime_dir(env);
  if (!folder) return std::nullopt;
  auto lock = try_lock_file(join_path(*folder, "lumencrop.lock"));
  // Failing to open or lock the file does not stop the run.
  if (!lock) return std::nullopt;
  // Success with an empty inner value means another run holds the lock.
  if (!*lock) return fail("another capture is in progress");
  return lock;
}

}  // namespace lumencrop
