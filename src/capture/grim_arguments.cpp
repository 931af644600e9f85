// grim's arguments.
#include "capture/grim_arguments.h"

#include <utility>

#include "base/paths.h"

namespace lumencrop {

namespace {

// The option that names the source, and its value.
std::pair<const char*, std::string> source_argument(const GrimSource& source) {
  // The alternatives are tried in turn, so std::get on the last line can only meet a Toplevel; a
  // fourth kind of source would need its own branch before it, or std::get would throw.
  if (const auto* rectangle = std::get_if<Geometry>(&source))
    return {"-g", format_geometry(*rectangle)};
  if (const auto* selected = std::get_if<SelectedText>(&source)) return {"-g", selected->text};
  return {"-T", std::get<Toplevel>(source).id};
}

}  // namespace

std::vector<std::string> grim_arguments(const Shot& shot, std::string destination) {
  const ImageOptions& options = shot.rendering;
  std::vector<std::string> args;
  if (options.cursor) args.emplace_back("-c");
  // With png_level 6, grim's encoder gets "-l 6" and no "-t", while lumencrop's gets "-t ppm" and
  // no "-l", since the level is then spent on our own deflate.
  if (encodes_png_itself(options)) {
    args.insert(args.end(), {"-t", "ppm"});
  } else if (options.type != ImageType::png) {
    args.emplace_back("-t");
    args.emplace_back(image_type_info(options.type).value);
  }
  // A quality left set beside another image type is dropped here instead of reaching grim.
  if (options.type == ImageType::jpeg && options.jpeg_quality) {
    args.emplace_back("-q");
    args.push_back(std::to_string(*options.jpeg_quality));
  }
  if (options.type == ImageType::png && options.png_level && !encodes_png_itself(options)) {
    args.emplace_back("-l");
    args.push_back(std::to_string(*options.png_level));
  }
  auto [option, value] = source_argument(shot.source);
  args.emplace_back(option);
  args.push_back(std::move(value));
  // "-" is grim's name for its standard output; any other name is a file.
  args.push_back(destination == "-" ? std::move(destination) : operand_path(destination));
  return args;
}

std::optional<std::int64_t> logical_width(const GrimSource& source) {
  if (const auto* rectangle = std::get_if<Geometry>(&source)) return rectangle->width;
  if (const auto* selected = std::get_if<SelectedText>(&source)) {
    // Text that does not parse only leaves the width unknown; it is no error here, as grim still
    // receives the same text.
    if (auto rectangle = parse_geometry(selected->text)) return rectangle->width;
    return std::nullopt;
  }
  return std::get<Toplevel>(source).logical_width;
}

std::string describe_source(const GrimSource& source) {
  // Taken from the same helper as the arguments, so the log shows the value grim is given.
  auto [option, value] = source_argument(source);
  return (std::get_if<Toplevel>(&source) != nullptr ? "window: " : "geometry: ") + value;
}

}  // namespace lumencrop
