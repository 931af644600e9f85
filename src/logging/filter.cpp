// Reading filter directives and matching events against them.
#include "logging/filter.h"

#include <fmt/format.h>

namespace lumencrop {

namespace {

// A colon is not included, so a single one, as in "a:b", makes a target invalid.
bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Non-empty segments of target characters joined by "::".
bool is_valid_target(std::string_view text) {
  while (true) {
    std::size_t end = text.find("::");
    std::string_view segment = text.substr(0, end);
    // Catches empty text as well as a leading, doubled or trailing separator: "a::" leaves an
    // empty last segment.
    if (segment.empty()) return false;
    for (char c : segment) {
      if (!is_target_char(c)) return false;
    }
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 2);
  }
}

// A plain prefix is not enough: "a::b" covers "a::b" and "a::b::c", but not "a::bc".
bool covers(std::string_view directive_target, std::string_view target) {
  if (target.size() < directive_target.size()) return false;
  if (target.substr(0, directive_target.size()) != directive_target) return false;
  return target.size() == directive_target.size() ||
         target.substr(directive_target.size(), 2) == "::";
}

}  // namespace

Filter Filter::default_filter() {
  return Filter({Directive{std::nullopt, LevelFilter::error}});
}

// With "info,a=warn,a::b=error", the target "a::b::c" is decided by error, "a::x" by warn and "z"
// by info. The order of the directives matters only between equally long targets and between
// level-only ones.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  const Directive* fallback = nullptr;
  for (const Directive& directive : directives_) {
    if (!directive.target) {
      // Overwritten on each match, so the last level-only directive stays.
      fallback = &directive;
    } else if (covers(*directive.target, target) &&
               (!best || directive.target->size() >= best->target->size())) {
      best = &directive;
    }
  }
  const Directive* deciding = best ? best : fallback;
  return deciding && admits(deciding->threshold, level);
}

tl::expected<Directive, std::string> parse_directive(std::string_view piece) {
  std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    // Levels are tried before targets, so a bare "info" is a threshold for every target and cannot
    // name a target called "info".
    if (auto threshold = parse_level_filter(piece)) {
      return Directive{std::nullopt, *threshold};
    }
    if (is_valid_target(piece)) return Directive{std::string(piece), LevelFilter::trace};
    return tl::unexpected<std::string>("invalid filter directive");
  }
  // A second "=" spoils the whole piece, as in "a=b=c", rather than becoming part of the level.
  if (piece.find('=', equals + 1) != std::string_view::npos) {
    return tl::unexpected<std::string>("invalid filter directive");
  }
  std::string_view target = piece.substr(0, equals);
  std::string_view level = piece.substr(equals + 1);
  // Also rejects an empty target, as in "=warn".
  if (!is_valid_target(target)) {
    return tl::unexpected(fmt::format("invalid target `{}`", target));
  }
  // Tested ahead of the parse so that "a=" gets a message of its own instead of an invalid level
  // with nothing in it.
  if (level.empty()) return tl::unexpected<std::string>("missing level after `=`");
  auto threshold = parse_level_filter(level);
  if (!threshold) return tl::unexpected(fmt::format("invalid level `{}`", level));
  return Directive{std::string(target), *threshold};
}

// A bad piece is recorded and the reading goes on: "info,,x y" gives one directive for info, skips
// the empty piece and lists "x y" as a fault.
ParsedFilter parse_filter(std::string_view text) {
  std::vector<Directive> directives;
  std::vector<FilterFault> faults;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (directive) {
        directives.push_back(std::move(*directive));
      } else {
        faults.push_back({std::string(piece), std::move(directive.error())});
      }
    }
    // The last piece has no comma after it. The check comes before the prefix is removed, since
    // npos + 1 would wrap to 0 and the loop would never end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (directives.empty()) return {Filter::default_filter(), std::move(faults)};
  return {Filter(std::move(directives)), std::move(faults)};
}

}  // namespace lumencrop
