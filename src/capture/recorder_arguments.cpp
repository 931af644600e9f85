// The recorder's arguments.
#include "capture/recorder_arguments.h"

namespace lumencrop {

std::vector<std::string> recorder_arguments(const std::vector<std::string>& command,
                                            const RecordedArea& area, bool audio,
                                            const Path& file) {
  std::vector<std::string> args;
  if (command.size() > 1) args.assign(command.begin() + 1, command.end());
  args.emplace_back(area.kind == RecordedArea::Kind::monitor ? "-o" : "-g");
  args.push_back(area.text);
  // The recorder's own default source: "-a" alone, its value left out.
  if (audio) args.emplace_back("-a");
  args.emplace_back("-f");
  args.push_back(file);
  return args;
}

}  // namespace lumencrop
