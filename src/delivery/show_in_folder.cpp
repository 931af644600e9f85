// The file manager, reached over the session bus or through xdg-open.
#include "delivery/show_in_folder.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs/file_system.h"
#include "process/command.h"
#include "process/run.h"

namespace lumencrop {

namespace {

constexpr const char* FILE_MANAGER = "org.freedesktop.FileManager1";
// The bus answers about a name at once; this only bounds a bus that hangs.
constexpr std::chrono::seconds BUS_QUERY_LIMIT{5};

// Whether a running program owns the file manager's name. A name that is
// only activatable would start a file manager of the bus's choosing, which
// is what xdg-open does for a folder anyway.
bool file_manager_running() {
  const CommandOutput answer = run_command(
      "dbus-send",
      {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
       "org.freedesktop.DBus.NameHasOwner", fmt::format("string:{}", FILE_MANAGER)},
      BUS_QUERY_LIMIT);
  // The literal reply is the value after some indentation: "   boolean true".
  return answer.success && answer.stdout_text.find("boolean true") != std::string::npos;
}

bool is_unreserved(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
  std::string uri = "file://";
  for (const char c : absolute_path) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte) || byte == '/') {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", byte);
    }
  }
  return uri;
}

Path folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return Path(path.substr(0, slash));
}

Status show_in_folder(const Path& path) {
  if (file_manager_running()) {
    Path absolute = path;
    if (!path.starts_with('/')) {
      auto here = current_directory();
      if (!here) return fail(std::move(here.error()));
      absolute = join_path(*here, path);
    }
    // No reply is asked for: the file manager shows the file on its own
    // time, and nothing waits for it.
    return start_detached(
        {.program = "dbus-send",
         .args = {"--session", "--type=method_call", fmt::format("--dest={}", FILE_MANAGER),
                  "/org/freedesktop/FileManager1", fmt::format("{}.ShowItems", FILE_MANAGER),
                  "array:string:" + file_uri(absolute), "string:"}});
  }
  return start_detached({.program = "xdg-open", .args = {operand_path(folder_of(path))}});
}

}  // namespace lumencrop
