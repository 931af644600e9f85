// grim's arguments.
#include "capture/grim_arguments.h"

namespace lumencrop {

std::vector<std::string> grim_arguments(const GrimOptions& options, std::string_view geometry,
                                        std::string destination) {
  std::vector<std::string> args;
  if (options.cursor) args.emplace_back("-c");
  if (options.png_level) {
    args.emplace_back("-l");
    args.push_back(std::to_string(*options.png_level));
  }
  args.emplace_back("-g");
  args.emplace_back(geometry);
  args.push_back(std::move(destination));
  return args;
}

}  // namespace lumencrop
