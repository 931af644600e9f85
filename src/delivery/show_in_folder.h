// Showing a file in the user's file manager: through the file manager's
// D-Bus interface (org.freedesktop.FileManager1), which selects the file,
// or by opening its folder where no file manager offers that.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/paths.h"

namespace lumencrop {

// The file:// URI of an absolute path: every byte but the unreserved ones
// and "/" percent-encoded, so that neither a space nor a comma nor bytes
// that are not UTF-8 reach the bus as themselves.
std::string file_uri(std::string_view absolute_path);

// The folder that holds `path`: "." for a bare name, "/" for a file at the
// root.
Path folder_of(std::string_view path);

// Asks the file manager that owns org.freedesktop.FileManager1 on the
// session bus to show the file (with dbus-send, let go); without one, opens
// the folder with xdg-open (let go). Fails when the program cannot start.
Status show_in_folder(const Path& path);

}  // namespace lumencrop
