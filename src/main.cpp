// The entry: install logging, parse the command line, load the
// configuration, run the capture, and turn the outcome into an exit status.
// This is the only place that prints an error report; the parser gives the
// status of help, version and usage errors, the watcher's run its own.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/error.h"
#include "capture/driver.h"
#include "cli/command_line.h"
#include "config/config.h"
#include "config/config_check.h"
#include "delivery/notification_watcher.h"
#include "fs/standard_streams.h"
#include "logging/logger.h"
#include "process/child.h"
#include "process/termination.h"
#include "settings/setting_table.h"
#include "settings/settle.h"

namespace {

constexpr int FAILURE_STATUS = 1;
constexpr int LOGGER_STATUS = 101;

int report(const lumencrop::Error& error) {
  const std::string text = lumencrop::format_report(error);
  std::fwrite(text.data(), 1, text.size(), stderr);
  return FAILURE_STATUS;
}

int run(int argc, char** argv) {
  using namespace lumencrop;

  // Before any child exists: whoever started us may have left SIGCHLD
  // ignored, and then we could not wait for our children.
  restore_child_signal();
  // A write to a child that has closed its input must fail with EPIPE rather
  // than end the process; children get the default disposition back.
  std::signal(SIGPIPE, SIG_IGN);
  install_termination_handlers();

  // The notification watcher a run started: it has no caller to tell
  // anything, so it logs nothing and its status is for no one.
  if (argc > 0 && std::string_view(argv[0]) == WATCHER_NAME) {
    const std::vector<std::string> watcher_args(argv + 1, argv + argc);
    return run_notification_watcher(watcher_args) ? 0 : FAILURE_STATUS;
  }

  const Environment env = Environment::current();
  if (auto installed = install_logging(env); !installed) {
    std::fprintf(stderr, "Unable to install global subscriber: %s\n", installed.error().c_str());
    return LOGGER_STATUS;
  }

  const std::vector<std::string> args(argv, argv + argc);
  auto cli = parse_command_line(args, command_line_definition(), std::cout, std::cerr);
  if (!cli) {
    std::cout.flush();
    return cli.error();
  }

  // The options alone, before any file is read: a run whose standard
  // output carries the shot or its path logs to standard error from the
  // start.
  const Settings options = cli->applied_to(Settings{});
  if (options.raw || options.print_path) log_to_standard_error();

  const Path config_path = cli->config ? *cli->config : default_config_path(env);
  if (cli->check_config) {
    auto loaded = inspect_config(config_path, Settings::defaults(env), config_keys(), env);
    if (!loaded) return report(loaded.error());
    std::cout << config_check_text(config_path, *loaded, config_keys()) << std::flush;
    return 0;
  }
  auto config = Settings::load(config_path, Settings::defaults(env), config_keys(), env);
  if (!config) return report(config.error());

  auto settings = settle(*config, *cli);
  if (!settings) return report(settings.error());
  if (auto done = run_capture(*settings, env); !done) return report(done.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so that nothing takes a closed stream's number.
  lumencrop::open_closed_standard_streams();
  // An exception that escapes (no memory, say) is caught here rather than
  // ending the process on the spot, so that the stack unwinds first: the
  // freeze is released and every child is killed and reaped by its owner
  // before the failure is reported.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return report(lumencrop::Error(e.what()).context("unexpected failure"));
  } catch (...) {
    return report(lumencrop::Error("unknown exception").context("unexpected failure"));
  }
}
