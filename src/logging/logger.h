// The process-wide logger: level filtering from LUMENCROP_LOG, one line per
// event on standard output (or standard error when that carries data),
// coloured unless NO_COLOR holds text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/environment.h"
#include "logging/filter.h"
#include "logging/level.h"
#include "logging/line_writer.h"

namespace lumencrop {

inline constexpr std::string_view CONFIG_TARGET = "lumencrop::config";
inline constexpr std::string_view CAPTURE_TARGET = "lumencrop::capture";

// The variable holding the filter directives.
inline constexpr std::string_view LOG_FILTER_VARIABLE = "LUMENCROP_LOG";

// Installs the logger once for the whole process. Unreadable filter
// directives are reported on standard error and skipped. The error is the
// reason installation failed (a logger is already installed).
tl::expected<void, std::string> install_logging(const Environment& env);

// Writes the event when the installed filter admits it; does nothing before
// installation.
void log_event(Level level, std::string_view target, std::string_view message);

// Sends the installed logger's lines to standard error from now on, for a
// run whose standard output carries data (an image, a path) that a log line
// would spoil. Does nothing before installation.
void log_to_standard_error();

// One configured logger. install_logging builds one on standard output and
// standard error and keeps it for the rest of the process; tests build their
// own on pipes.
class Logger {
 public:
  Logger(Filter filter, bool colour, int out_fd, int err_fd)
      : filter_(std::move(filter)), colour_(colour), writer_(out_fd, err_fd) {}

  // Filter and colour from `env`; each unreadable directive is reported on
  // err_fd as "ignoring `piece`: description". The filter is read here once
  // and never again.
  static std::unique_ptr<Logger> from_environment(const Environment& env, int out_fd, int err_fd);

  void log(Level level, std::string_view target, std::string_view message);
  void redirect(int out_fd) { writer_.redirect(out_fd); }

 private:
  Filter filter_;
  bool colour_;
  LineWriter writer_;
};

}  // namespace lumencrop
