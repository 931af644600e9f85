// The capture driver: the fixed order of a run.
#include "capture/driver.h"

#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "capture/file_name.h"
#include "capture/freeze.h"
#include "capture/notification.h"
#include "capture/output.h"
#include "capture/required_tools.h"
#include "capture/selection.h"
#include "logging/logger.h"

namespace lumencrop {

namespace {

Result<std::string> file_name_now(const Config& config, const CaptureOverrides& overrides) {
  if (overrides.filename) return *overrides.filename;
  // Read once: the name records when the run started, not when the user
  // finished selecting.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr)
    return fail(Error::os(errno).context("reading the local time"));
  return dated_file_name(config.date_format, local);
}

}  // namespace

Status run_capture(Mode mode, const Config& config, CaptureOverrides overrides,
                   const Environment& env) {
  if (auto tools = check_required_tools(env); !tools) return tools;

  auto file_name = file_name_now(config, overrides);
  if (!file_name) return fail(file_name.error());
  const Path save_dir = overrides.output_dir ? *overrides.output_dir : config.save_dir;
  const Path file_path = join_path(save_dir, *file_name);

  const bool silent = config.silent || overrides.silent;
  const bool clipboard_only = overrides.clipboard_only;
  const bool freeze = overrides.freeze || config.freeze;

  // Declared before everything that can fail so that every way out of this
  // function releases it, after the notification on success.
  std::optional<FreezeGuard> frozen;
  if (freeze) frozen = start_freeze(env);

  auto geometry = select_target(mode);
  if (!geometry) return fail(geometry.error());
  log_event(Level::debug, CAPTURE_TARGET, fmt::format("geometry: {}", *geometry));

  auto outcome = capture_image(*geometry, clipboard_only, save_dir, file_path);
  if (!outcome) return fail(outcome.error());

  if (!silent) send_notification(*outcome, config.notif_timeout, file_path);
  return {};
}

}  // namespace lumencrop
