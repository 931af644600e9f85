// The saved shot's file, from its name to its last byte: a dated name is
// claimed while free, a file is never left half written, and a file the
// user named is never lost, whoever writes the new one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/paths.h"

namespace lumencrop {

class RemovedOnTermination;
class RestoredOnTermination;

// Where a saving run puts the image.
struct SaveTarget {
  Path save_dir;
  // The file name the user gave, used and replaced as it is; or the dated
  // name, which is only taken while free.
  Path file_path;
  // Set for a dated name: the date part, from which the numbered names
  // tried after a taken one are made.
  std::optional<std::string> date{};
  std::string_view extension = "png";  // of the dated names
};

// The tries after a taken dated name: "-1" up to this.
inline constexpr unsigned MAX_NAME_NUMBER = 1000;

// Takes the name `path` when it is free: true when it did, false when the
// name is taken.
using NameTaker = Result<bool> (*)(const Path& path);

// The first of the dated name `date` with `extension` in `save_dir` and its
// numbered forms that `take` takes ("no free file name: ..." when none).
Result<Path> first_free_name(const Path& save_dir, std::string_view date,
                             std::string_view extension, NameTaker take);

// The save folder and every missing parent ("creating {}").
Status create_save_dir(const SaveTarget& target);

// `bytes` saved whole or not at all, at the path returned: a dated name's
// first free form, claimed and filled (and removed again when filling it
// fails), or the user's name, replaced in one step by a new file beside it
// renamed over it once complete, so that a file that was there stays as it
// was until then (its permissions carry over).
Result<Path> save_bytes(const SaveTarget& target, std::string_view bytes);

// The file grim itself writes the shot into. Prepared before grim starts:
// a dated name is claimed; a file already at the user's name is renamed
// aside to a hidden name, since grim empties the file it writes in place.
// Unless kept, it is undone when it goes (also when a signal ends the run):
// what grim began is removed and the file set aside put back. Anything at
// the user's name that is not a regular file (a device, a link to one) is
// left as it is, whatever grim does.
class FileForGrim {
 public:
  static Result<FileForGrim> prepare(const SaveTarget& target);

  FileForGrim(FileForGrim&&) noexcept;
  FileForGrim& operator=(FileForGrim&&) = delete;
  FileForGrim(const FileForGrim&) = delete;
  FileForGrim& operator=(const FileForGrim&) = delete;
  ~FileForGrim();

  // The path grim is given.
  const Path& path() const { return path_; }
  // grim filled it: the file set aside goes for good.
  void keep();

 private:
  FileForGrim() = default;
  void undo();

  Path path_{};
  // Where the file that was at path_ waits meanwhile (its own path, links
  // resolved, when path_ is a link to it).
  std::optional<Path> kept_aside_{};
  Path kept_name_{};
  bool settled_ = false;
  std::unique_ptr<RemovedOnTermination> removed_on_termination_{};
  std::unique_ptr<RestoredOnTermination> restored_on_termination_{};
};

}  // namespace lumencrop
