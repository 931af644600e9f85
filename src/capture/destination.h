// Where a run's shot goes: standard output, the clipboard, or a file and
// the clipboard, each carrying only what it needs. The settings decide it
// once; the driver and the recording decode it, each in one place.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/paths.h"

namespace lumencrop {

// How the saved file is named: the user's name in the folder, else the
// first free one of a dated name.
struct FileNaming {
  Path save_dir{};                         // --output-dir, else save_dir
  std::optional<std::string> file_name{};  // the user's; a dated name otherwise
  std::string date_format{};               // the dated name's strftime pattern
};

// The image and nothing else on standard output (or, read from the shot,
// its text).
struct ToStandardOutput {};

// The clipboard alone. An image's run still names the file it would have
// saved: its notification takes a file already at that name as its icon,
// and a dated name that cannot be rendered fails it. The text read from a
// shot names none.
struct ToClipboard {
  std::optional<FileNaming> would_be{};
};

// A saved file and the clipboard, then the hand-offs of the file.
struct ToFile {
  FileNaming naming{};
  bool print_path = false;  // the saved path on standard output at the end
  bool edit = false;        // the saved file handed to edit_command
  // The editor and its leading arguments, for edit and for the action of
  // the notification that offers one.
  std::vector<std::string> edit_command{};
};

// A plain run saves a file, so that comes first and is the default.
using Destination = std::variant<ToFile, ToClipboard, ToStandardOutput>;

// The file a destination names, saved or only shown: none for standard
// output and for text on the clipboard.
inline const FileNaming* named_file(const Destination& destination) {
  if (const auto* file = std::get_if<ToFile>(&destination)) return &file->naming;
  if (const auto* clipboard = std::get_if<ToClipboard>(&destination))
    return clipboard->would_be ? &*clipboard->would_be : nullptr;
  return nullptr;
}

}  // namespace lumencrop
