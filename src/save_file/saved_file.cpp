// Claiming, writing and replacing the saved shot's file.
#include "save_file/saved_file.h"

#include <utility>

#include <fmt/format.h>

#include "fs/file_system.h"
#include "process/termination.h"
#include "save_file/file_name.h"

namespace lumencrop {

namespace {

Error writing(Error error, const Path& path) {
  return std::move(error).context(fmt::format("writing {}", display_path(path)));
}

// A name created empty, so that no other run can take it before it is
// filled.
Result<bool> create_empty(const Path& path) {
  auto created = create_new_file(path);
  if (!created)
    return fail(created.error().context(fmt::format("creating {}", display_path(path))));
  return *created;
}

// The first free one of the dated name and its numbered forms, claimed.
Result<Path> claim_dated_name(const SaveTarget& target) {
  return first_free_name(target.save_dir, *target.date, target.extension, create_empty);
}

// A claimed dated name filled; emptied claims go again.
Result<Path> fill_claimed(const SaveTarget& target, std::string_view bytes) {
  auto claimed = claim_dated_name(target);
  if (!claimed) return fail(claimed.error());
  const RemovedOnTermination unfinished(claimed->c_str());
  if (auto written = write_file(*claimed, bytes); !written) {
    (void)remove_file(*claimed);
    return fail(writing(std::move(written.error()), *claimed));
  }
  return std::move(*claimed);
}

// The user's name replaced by a complete new file, or left as it was.
Result<Path> replace_named(const Path& path, std::string_view bytes) {
  const auto existing = regular_file_at(path);
  if (!existing && anything_at(path)) {
    // A device, a link to one or a link to nothing yet: written through,
    // as grim writes, never replaced.
    if (auto written = write_file(path, bytes); !written)
      return fail(writing(std::move(written.error()), path));
    return path;
  }
  const Path& replaced = existing ? existing->path : path;
  auto created = create_file_beside(replaced);
  if (!created) return fail(writing(std::move(created.error()), path));
  const RemovedOnTermination unfinished(created->path.c_str());
  Status written = existing ? set_mode(created->file.get(), existing->mode) : Status{};
  if (written) written = write_and_close(std::move(created->file), bytes);
  if (written) written = rename_file(created->path, replaced);
  if (!written) {
    (void)remove_file(created->path);
    return fail(writing(std::move(written.error()), path));
  }
  return path;
}

}  // namespace

Result<Path> first_free_name(const Path& save_dir, std::string_view date,
                             std::string_view extension, NameTaker take) {
  for (unsigned n = 0; n <= MAX_NAME_NUMBER; ++n) {
    Path path = join_path(save_dir, numbered_file_name(date, n, extension));
    auto taken = take(path);
    if (!taken) return fail(taken.error());
    if (*taken) return path;
  }
  return fail(fmt::format("no free file name: {} and its forms up to -{} are taken",
                          display_path(join_path(save_dir, numbered_file_name(date, 0, extension))),
                          MAX_NAME_NUMBER));
}

Status create_save_dir(const SaveTarget& target) {
  if (auto created = create_directories(target.save_dir); !created)
    return fail(created.error().context(fmt::format("creating {}", display_path(target.save_dir))));
  return {};
}

Result<Path> save_bytes(const SaveTarget& target, std::string_view bytes) {
  if (target.date) return fill_claimed(target, bytes);
  return replace_named(target.file_path, bytes);
}

Result<FileForGrim> FileForGrim::prepare(const SaveTarget& target) {
  FileForGrim file;
  if (target.date) {
    auto claimed = claim_dated_name(target);
    if (!claimed) return fail(claimed.error());
    file.path_ = std::move(*claimed);
  } else {
    file.path_ = target.file_path;
    if (const auto existing = regular_file_at(file.path_)) {
      auto aside = create_file_beside(existing->path);
      if (!aside)
        return fail(aside.error().context(fmt::format("keeping {}", display_path(file.path_))));
      // The empty placeholder only reserved a free name: the rename takes it.
      if (auto moved = rename_file(existing->path, aside->path); !moved) {
        (void)remove_file(aside->path);
        return fail(moved.error().context(fmt::format("keeping {}", display_path(file.path_))));
      }
      file.kept_aside_ = std::move(aside->path);
      file.kept_name_ = existing->path;
      file.restored_on_termination_ = std::make_unique<RestoredOnTermination>(
          file.kept_aside_->c_str(), file.kept_name_.c_str());
      return file;
    }
    // Anything else there (a device, a link to one, a folder) is not ours
    // to set aside or to remove: grim writes to it, or fails, as it will.
    if (anything_at(file.path_)) {
      file.settled_ = true;
      return file;
    }
  }
  file.removed_on_termination_ = std::make_unique<RemovedOnTermination>(file.path_.c_str());
  return file;
}

FileForGrim::FileForGrim(FileForGrim&& other) noexcept
    : path_(std::move(other.path_)),
      kept_aside_(std::move(other.kept_aside_)),
      kept_name_(std::move(other.kept_name_)),
      settled_(std::exchange(other.settled_, true)),
      removed_on_termination_(std::move(other.removed_on_termination_)),
      restored_on_termination_(std::move(other.restored_on_termination_)) {}

FileForGrim::~FileForGrim() {
  if (!settled_) undo();
}

void FileForGrim::keep() {
  settled_ = true;
  removed_on_termination_.reset();
  restored_on_termination_.reset();
  if (kept_aside_) (void)remove_file(*kept_aside_);
}

void FileForGrim::undo() {
  settled_ = true;
  if (kept_aside_) {
    // Over whatever grim left there.
    (void)rename_file(*kept_aside_, kept_name_);
  } else {
    (void)remove_file(path_);
  }
  removed_on_termination_.reset();
  restored_on_termination_.reset();
}

}  // namespace lumencrop
