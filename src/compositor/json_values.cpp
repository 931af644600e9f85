// Strict JSON decoding and the absent-on-anything-else reading rules.
#include "compositor/json_values.h"

#include <limits>

#include <fmt/format.h>

namespace lumencrop {

namespace {

// Deeper than any compositor answer nests (a window's workspace object sits
// at depth 3). Without a bound, every "[" of a hostile answer becomes a node of
// its own: 10 MB of them took the parser 750 MB and seconds.
constexpr std::size_t MAX_NESTING = 64;

// Whether the brackets and braces outside strings nest deeper than `limit`.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<nlohmann::json> decode_json(std::string_view text) {
  // The parser skips a leading byte-order mark on its own; a tool's output
  // with one is not plain JSON, so refuse it here.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // The parser takes a NUL byte for the end of the input and would accept
  // "[]" followed by a NUL and anything at all; JSON text never holds one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (nests_deeper_than(text, MAX_NESTING)) return std::nullopt;
  // Non-throwing parse: a malformed text gives a discarded value.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string json_decoding_error(std::string_view text) {
  if (text.empty()) return "an empty answer (or one that is not UTF-8)";
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return "a byte-order mark before the value";
  if (text.find('\0') != std::string_view::npos) return "a NUL byte in the answer";
  if (nests_deeper_than(text, MAX_NESTING))
    return fmt::format("arrays and objects nested more than {} deep", MAX_NESTING);
  try {
    const nlohmann::json value = nlohmann::json::parse(text);
    if (value.is_discarded()) return "not exactly one JSON value";
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "not exactly one JSON value";
}

std::optional<std::int64_t> read_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    // get<int64_t>() would wrap values above the signed range.
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> read_number(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<JsonStep> path) {
  const nlohmann::json* current = &root;
  for (const auto& step : path) {
    if (step.kind == JsonStep::Kind::key) {
      if (!current->is_object()) return nullptr;
      const auto it = current->find(step.key);
      if (it == current->end()) return nullptr;
      current = &*it;
    } else {
      if (step.kind == JsonStep::Kind::nothing || !current->is_array() ||
          step.index >= current->size()) {
        return nullptr;
      }
      current = &(*current)[step.index];
    }
  }
  return current;
}

std::optional<std::int64_t> integer_at(const nlohmann::json& root,
                                       std::initializer_list<JsonStep> path) {
  const auto* value = json_at(root, path);
  if (value == nullptr) return std::nullopt;
  return read_integer(*value);
}

std::optional<double> number_at(const nlohmann::json& root, std::initializer_list<JsonStep> path) {
  const auto* value = json_at(root, path);
  if (value == nullptr) return std::nullopt;
  return read_number(*value);
}

}  // namespace lumencrop
