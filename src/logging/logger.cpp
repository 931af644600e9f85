// Building the logger from the environment and keeping the process-wide one.
#include "logging/logger.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "base/utf8.h"
#include "fs/descriptor_io.h"
#include "logging/line_format.h"

namespace lumencrop {

namespace {

// Never freed: threads may still log while the process exits, and a
// destroyed logger would be worse than a leaked one.
std::atomic<Logger*> installed_logger{nullptr};

std::string filter_text(const Environment& env) {
  auto text = env.get(LOG_FILTER_VARIABLE);
  if (!text || !is_valid_utf8(*text)) return {};
  return *text;
}

}  // namespace

std::unique_ptr<Logger> Logger::from_environment(const Environment& env, int out_fd, int err_fd) {
  ParsedFilter parsed = parse_filter(filter_text(env));
  for (const FilterFault& fault : parsed.faults) {
    (void)write_all(err_fd, fmt::format("ignoring `{}`: {}\n", fault.piece, fault.description));
  }
  return std::make_unique<Logger>(std::move(parsed.filter), colour_wanted(env), out_fd, err_fd);
}

void Logger::log(Level level, std::string_view target, std::string_view message) {
  if (!filter_.enabled(level, target)) return;
  writer_.write_line(format_line(level, target, message, colour_));
}

tl::expected<void, std::string> install_logging(const Environment& env) {
  std::unique_ptr<Logger> logger = Logger::from_environment(env, STDOUT_FILENO, STDERR_FILENO);
  Logger* expected = nullptr;
  if (!installed_logger.compare_exchange_strong(expected, logger.get())) {
    return tl::unexpected<std::string>("a global default logger has already been set");
  }
  static_cast<void>(logger.release());  // now owned by installed_logger
  return {};
}

void log_event(Level level, std::string_view target, std::string_view message) {
  if (Logger* logger = installed_logger.load()) logger->log(level, target, message);
}

void log_to_standard_error() {
  if (Logger* logger = installed_logger.load()) logger->redirect(STDERR_FILENO);
}

}  // namespace lumencrop
