// The event filter read from the log variable: which levels each target
// admits.
//
// Text syntax: directives separated by ",", empty pieces skipped. A directive
// is a level alone (every target), a target alone (every level of that
// target) or "target=level". Pieces are taken as written: surrounding spaces
// make a piece invalid rather than being trimmed away.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "logging/level.h"

namespace lumencrop {

struct Directive {
  std::optional<std::string> target;  // nothing: every target
  LevelFilter threshold;
};

// A piece of filter text that could not be read, with what is wrong with it.
struct FilterFault {
  std::string piece;
  std::string description;
};

class Filter {
 public:
  explicit Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

  // ERROR for every target: the filter when the text gives no directive.
  static Filter default_filter();

  // A target directive covers its own target and those below it at "::"
  // boundaries; the longest covering one decides (the later one among
  // equals). Targets no target directive covers fall back to the last
  // level-only directive; with none, the event is not admitted.
  bool enabled(Level level, std::string_view target) const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// One piece (non-empty, no ","); the error is the fault's description.
tl::expected<Directive, std::string> parse_directive(std::string_view piece);

struct ParsedFilter {
  Filter filter;
  std::vector<FilterFault> faults;  // in the order of the text
};

// The default filter replaces the directives only when none could be read.
ParsedFilter parse_filter(std::string_view text);

}  // namespace lumencrop
