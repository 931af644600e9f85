// A launcher of the kind a window manager, a hotkey daemon or a user's
// wrapper script is: it starts a program with some signals ignored and with
// resource limits, all of which the program inherits across exec.
//
//   lumencrop_test_launcher [--ignore N]... [--close FD]... [--no-core] [--address-space BYTES]
//                           -- PROGRAM ARGS...
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void limit(int resource, rlim_t value) {
  const struct rlimit limits { value, value };
  if (::setrlimit(resource, &limits) != 0) std::perror("setrlimit");
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") {
      ++at;
      break;
    }
    if (arg == "--ignore" && at + 1 < argc) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      if (::sigaction(std::atoi(argv[++at]), &ignore, nullptr) != 0) std::perror("sigaction");
    } else if (arg == "--close" && at + 1 < argc) {
      ::close(std::atoi(argv[++at]));
    } else if (arg == "--no-core") {
      limit(RLIMIT_CORE, 0);
    } else if (arg == "--address-space" && at + 1 < argc) {
      limit(RLIMIT_AS, std::strtoull(argv[++at], nullptr, 10));
    } else {
      std::fprintf(stderr, "launcher: unknown argument %s\n", argv[at]);
      return 127;
    }
  }
  if (at >= argc) {
    std::fprintf(stderr, "launcher: no program after --\n");
    return 127;
  }
  ::execv(argv[at], argv + at);
  std::perror("execv");
  return 127;
}
