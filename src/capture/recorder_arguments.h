// The screen recorder's command line, built in one place: what it records,
// then the sound, then the file.
#pragma once

#include <string>
#include <vector>

#include "base/paths.h"

namespace lumencrop {

// What the recorder records: a rectangle in the layout's logical
// coordinates ("-g X,Y WxH", slurp's answer passed on as it printed it) or
// a whole monitor by its name ("-o NAME").
struct RecordedArea {
  enum class Kind { region, monitor };
  Kind kind = Kind::region;
  std::string text;  // the rectangle, or the monitor's name

  friend bool operator==(const RecordedArea&, const RecordedArea&) = default;
};

// The leading arguments of `command` (its program left out), then
// (-g GEOMETRY | -o NAME) [-a] -f FILE.
std::vector<std::string> recorder_arguments(const std::vector<std::string>& command,
                                            const RecordedArea& area, bool audio, const Path& file);

}  // namespace lumencrop
