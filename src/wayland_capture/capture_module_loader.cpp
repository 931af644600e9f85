// capture_with_wayland on the program's side: the module that holds the
// backend, loaded on the first shot that asks for it and kept for the rest
// of the run. A program built without the backend, a module missing or
// failing to load (libwayland-client not installed), or one from another
// build all leave the shot to grim, and the DEBUG event says which.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "wayland_capture/capture_module.h"

namespace lumencrop {
namespace {

using Outcome = std::variant<WaylandPicture, UseGrim>;

#ifdef LUMENCROP_CAPTURE_MODULE_DIR
// Where the module may be, for the program at `program`: beside it (a
// build tree), then in the package's folder relative to it (installed).
std::vector<std::filesystem::path> module_places(const std::filesystem::path& program) {
  const auto dir = program.parent_path();
  return {dir / CAPTURE_MODULE_FILE, (dir / LUMENCROP_CAPTURE_MODULE_DIR / CAPTURE_MODULE_FILE)};
}

// The program's dynamic loader: the first object dl_iterate_phdr reports is
// the program, and its PT_INTERP names it.
int interpreter_of_first(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_INTERP) {
      // The header gives the name's address as a number.
      *static_cast<std::string*>(data) =
          std::bit_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
  }
  return 1;
}

// Where the program is: /proc/self/exe, unless that is the dynamic loader
// because the program was started through it (ld.so PROGRAM, as the
// Hyprland test bed runs it); then the file the loader was given, which
// dladdr names for the program's own code.
std::optional<std::filesystem::path> program_path() {
  std::error_code error;
  const auto exe = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  std::string interpreter;
  dl_iterate_phdr(interpreter_of_first, &interpreter);
  if (interpreter.empty()) return exe;
  const auto loader = std::filesystem::canonical(interpreter, error);
  if (error || loader != exe) return exe;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&interpreter_of_first), &info) == 0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return std::nullopt;
  }
  const auto program = std::filesystem::canonical(info.dli_fname, error);
  if (error) return std::nullopt;
  return program;
}

// The module's capture, or why grim takes the shot.
std::variant<const CaptureModule*, UseGrim> load_module() {
  const auto program = program_path();
  if (!program) return UseGrim{"lumencrop cannot tell where its program file is"};
  const auto places = module_places(*program);
  const auto found = std::find_if(places.begin(), places.end(), [](const auto& place) {
    std::error_code missing;
    return std::filesystem::exists(place, missing);
  });
  if (found == places.end()) {
    return UseGrim{fmt::format("lumencrop's Wayland capture module is not installed ({})",
                               places.back().lexically_normal().string())};
  }
  // Kept loaded: the pictures it gives outlive the call, and a run is short.
  void* handle = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return UseGrim{fmt::format("lumencrop's Wayland capture module could not be loaded: {}",
                               why != nullptr ? why : "no reason given")};
  }
  const auto entry = reinterpret_cast<CaptureModuleEntry>(dlsym(handle, CAPTURE_MODULE_ENTRY));
  const CaptureModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || std::strcmp(module->build, capture_module_build()) != 0 ||
      module->request_size != sizeof(WaylandCaptureRequest) ||
      module->outcome_size != sizeof(Result<Outcome>)) {
    dlclose(handle);
    return UseGrim{fmt::format(
        "the Wayland capture module {} comes from another build of lumencrop", found->string())};
  }
  return module;
}
#endif

}  // namespace

Result<Outcome> capture_with_wayland(const WaylandCaptureRequest& request) {
#ifdef LUMENCROP_CAPTURE_MODULE_DIR
  static const auto module = load_module();
  if (const auto* grim = std::get_if<UseGrim>(&module)) return Outcome{*grim};
  return std::get<const CaptureModule*>(module)->capture(request);
#else
  (void)request;
  return Outcome{UseGrim{"this lumencrop was built without its Wayland capture backend"}};
#endif
}

}  // namespace lumencrop
