// The log filter variable: every non-empty piece between commas becomes
// either one directive or one fault, never both, in the order of the text;
// each directive has the target and level its piece names; and the default
// applies exactly when no piece was readable.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "logging/filter.h"

namespace {

using namespace lumencrop;

// The threshold a level name stands for, read without the program's
// table: the names in any ASCII letter case.
std::optional<LevelFilter> threshold_named(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "trace") return LevelFilter::trace;
  if (lower == "debug") return LevelFilter::debug;
  if (lower == "info") return LevelFilter::info;
  if (lower == "warn") return LevelFilter::warn;
  if (lower == "error") return LevelFilter::error;
  if (lower == "off") return LevelFilter::off;
  return std::nullopt;
}

std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto comma = text.find(',');
    if (comma != 0 && !text.empty()) pieces.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = lumencrop::fuzz::as_text(data, size);
  const ParsedFilter parsed = parse_filter(text);
  const auto& directives = parsed.filter.directives();

  std::vector<std::string_view> readable;
  std::size_t fault = 0;
  for (const std::string_view piece : pieces_of(text)) {
    const auto directive = parse_directive(piece);
    if (directive) {
      readable.push_back(piece);
      continue;
    }
    // A fault for exactly this piece, with a description, in text order.
    FUZZ_REQUIRE(fault < parsed.faults.size());
    FUZZ_REQUIRE(parsed.faults[fault].piece == piece);
    FUZZ_REQUIRE(!parsed.faults[fault].description.empty());
    ++fault;
  }
  FUZZ_REQUIRE(fault == parsed.faults.size());

  if (readable.empty()) {
    // Only the default: ERROR for every target.
    FUZZ_REQUIRE(directives.size() == 1);
    FUZZ_REQUIRE(!directives[0].target && directives[0].threshold == LevelFilter::error);
    return 0;
  }
  FUZZ_REQUIRE(directives.size() == readable.size());
  for (std::size_t i = 0; i < readable.size(); ++i) {
    // Each directive comes from its own piece: "target=level", a level
    // alone for every target, or a target alone at every level.
    const std::string_view piece = readable[i];
    const Directive& directive = directives[i];
    const auto equals = piece.find('=');
    if (equals != std::string_view::npos) {
      FUZZ_REQUIRE(directive.target && *directive.target == piece.substr(0, equals));
      const auto named = threshold_named(piece.substr(equals + 1));
      FUZZ_REQUIRE(named && directive.threshold == *named);
    } else if (const auto named = threshold_named(piece)) {
      FUZZ_REQUIRE(!directive.target && directive.threshold == *named);
    } else {
      FUZZ_REQUIRE(directive.target && *directive.target == piece);
      FUZZ_REQUIRE(directive.threshold == LevelFilter::trace);
    }
    FUZZ_REQUIRE(!directive.target || !directive.target->empty());
  }
  // Matching never trips over any target text, including the pieces.
  for (const std::string_view piece : readable) {
    (void)parsed.filter.enabled(Level::warn, piece);
  }
  (void)parsed.filter.enabled(Level::debug, text);
  return 0;
}
