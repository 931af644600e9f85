// The logger built from an environment, writing to pipes in place of the
// standard streams.
#include "logging/logger.h"

#include <csignal>

#include <gtest/gtest.h>

#include "fs/descriptor_io.h"
#include "fs/file_descriptor.h"

namespace lumencrop {
namespace {

// Runs `body` with out and err pipes and returns what arrived on each.
template <class Body>
std::pair<std::string, std::string> capture_streams(Body body) {
  // In each pair, first is the read end and second the write end.
  auto out = make_pipe();
  auto err = make_pipe();
  if (!out || !err) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  // Nothing is read until the body returns, so its output has to fit in the pipe buffers.
  body(out->second.get(), err->second.get());
  // End of input arrives only when no write end is open. Without these two resets read_all would
  // wait for more data.
  out->second.reset();
  err->second.reset();
  // A failed read gives a marker text, so it cannot pass for a stream that stayed empty.
  return {read_all(out->first.get()).value_or("<read failed>"),
          read_all(err->first.get()).value_or("<read failed>")};
}

// NO_COLOR is set by default to keep expected lines free of escapes. An empty string sets it to
// empty, while nullopt leaves it unset.
Environment env_with(std::string filter, std::optional<std::string> no_color = "1") {
  Environment env;
  env.set("LUMENCROP_LOG", std::move(filter));
  if (no_color) env.set("NO_COLOR", *no_color);
  return env;
}

// Two debug and two warn events, none at error: the default filter must write nothing, and a warn
// filter exactly two lines.
void log_program_events(Logger& logger) {
  logger.log(Level::debug, CONFIG_TARGET, "no config at /c, using defaults");
  logger.log(Level::warn, CAPTURE_TARGET, "freeze: gone");
  logger.log(Level::debug, CAPTURE_TARGET, "geometry: 0,0 1x1");
  logger.log(Level::warn, CAPTURE_TARGET, "notify-send: gone");
}

TEST(LoggingLogger, DefaultFilterWritesNoProgramEvent) {
  auto [out, err] = capture_streams(
      [](int o, int e) { log_program_events(*Logger::from_environment(Environment{}, o, e)); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(LoggingLogger, WarnFilterWritesWarnEventsOnly) {
  auto [out, err] = capture_streams(
      [](int o, int e) { log_program_events(*Logger::from_environment(env_with("warn"), o, e)); });
  EXPECT_EQ(out,
            " WARN lumencrop::capture: freeze: gone\n"
            " WARN lumencrop::capture: notify-send: gone\n");
  EXPECT_EQ(err, "");
}

TEST(LoggingLogger, ColourIsOnWhenNoColorIsEmpty) {
  auto [out, err] = capture_streams([](int o, int e) {
    Logger::from_environment(env_with("warn", ""), o, e)->log(Level::warn, "t", "m");
  });
  EXPECT_EQ(out, "\x1b[33m WARN\x1b[0m \x1b[2mt:\x1b[0m m\n");
}

TEST(LoggingLogger, InvalidPiecesAreReportedAndSkipped) {
  auto [out, err] = capture_streams([](int o, int e) {
    auto logger = Logger::from_environment(env_with("lumencrop::capture=warn,x=loud"), o, e);
    logger->log(Level::warn, CAPTURE_TARGET, "kept");
    logger->log(Level::error, CONFIG_TARGET, "not covered");
  });
  EXPECT_EQ(err, "ignoring `x=loud`: invalid level `loud`\n");
  // The error event is absent because the surviving directive does not cover CONFIG_TARGET and no
  // error default joins it.
  EXPECT_EQ(out, " WARN lumencrop::capture: kept\n");
}

TEST(LoggingLogger, OnlyInvalidPiecesReportEachThenAdmitErrorOnly) {
  auto [out, err] = capture_streams([](int o, int e) {
    auto logger = Logger::from_environment(env_with("a b,=x"), o, e);
    logger->log(Level::warn, CAPTURE_TARGET, "dropped");
    logger->log(Level::error, CAPTURE_TARGET, "kept");
  });
  EXPECT_EQ(err,
            "ignoring `a b`: invalid filter directive\n"
            "ignoring `=x`: invalid target ``\n");
  EXPECT_EQ(out, "ERROR lumencrop::capture: kept\n");
}

TEST(LoggingLogger, FilterThatIsNotUtf8CountsAsEmpty) {
  auto [out, err] = capture_streams([](int o, int e) {
    // One bad byte voids the whole value, so the warn before it has no effect and no piece is
    // reported.
    auto logger = Logger::from_environment(env_with("warn\xff"), o, e);
    logger->log(Level::warn, CAPTURE_TARGET, "dropped");
    logger->log(Level::error, CAPTURE_TARGET, "kept");
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "ERROR lumencrop::capture: kept\n");
}

TEST(LoggingLogger, LineToClosedPipeIsDroppedWithOneNotice) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. While it
  // is ignored the write fails with EPIPE instead, giving the logger an error to report. The old
  // action is kept so that it can be restored for later tests.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);

  auto out = make_pipe();
  auto err = make_pipe();
  ASSERT_TRUE(out && err);
  out->first.reset();  // the reader has gone
  {
    // The logger gets bare descriptor numbers, so its block ends before the write end of err is
    // closed.
    Logger logger(Filter::default_filter(), false, out->second.get(), err->second.get());
    logger.log(Level::error, "t", "first");
    logger.log(Level::error, "t", "second");
  }
  err->second.reset();
  sigaction(SIGPIPE, &previous, nullptr);

  // Both lines failed, yet the notice appears once. It ends in two newlines.
  EXPECT_EQ(read_all(err->first.get()).value_or("<read failed>"),
            "failed to write log line: Broken pipe (os error 32)\n\n");
}

TEST(LoggingLogger, SecondInstallationFails) {
  // The first call may already have happened elsewhere in this process; the
  // second can only fail.
  Environment env;
  static_cast<void>(install_logging(env));
  auto second = install_logging(env);
  // Stops the test here on an unexpected success, since error() may be read only from a failed
  // result.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a global default logger has already been set");
}

}  // namespace
}  // namespace lumencrop
