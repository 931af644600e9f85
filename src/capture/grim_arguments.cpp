// grim's arguments.
#include "capture/grim_arguments.h"

namespace lumencrop {

std::vector<std::string> grim_arguments(const GrimOptions& options, const GrimSource& source,
                                        std::string destination) {
  std::vector<std::string> args;
  if (options.cursor) args.emplace_back("-c");
  if (options.type != ImageType::png) {
    args.emplace_back("-t");
    args.emplace_back(image_type_info(options.type).value);
  }
  if (options.type == ImageType::jpeg && options.jpeg_quality) {
    args.emplace_back("-q");
    args.push_back(std::to_string(*options.jpeg_quality));
  }
  if (options.type == ImageType::png && options.png_level) {
    args.emplace_back("-l");
    args.push_back(std::to_string(*options.png_level));
  }
  args.emplace_back(source.kind == GrimSource::Kind::toplevel ? "-T" : "-g");
  args.push_back(source.value);
  args.push_back(std::move(destination));
  return args;
}

}  // namespace lumencrop
