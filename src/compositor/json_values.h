// Reading the compositor's JSON answers: strict whole-text decoding and the
// integer and number reading rules, where anything unexpected is absent.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumencrop {

// Exactly one JSON value, with only space, tab, line feed and carriage
// return around it; nothing for anything else (a byte-order mark included,
// and arrays and objects nested more than 64 deep).
std::optional<nlohmann::json> decode_json(std::string_view text);

// Why decode_json gives nothing for `text`, for a debug line.
std::string json_decoding_error(std::string_view text);

// A JSON integer that fits in a signed 64-bit value; nothing for fractions,
// exponents, larger integers and every other type.
std::optional<std::int64_t> read_integer(const nlohmann::json& value);

// Any JSON number as a double; nothing for every other type.
std::optional<double> read_number(const nlohmann::json& value);

// One step of a lookup path: an object key or an array index, so that
// {"activeWorkspace", "id"} and {"at", 0} read naturally.
struct JsonStep {
  enum class Kind { key, index, nothing };
  JsonStep(const char* name) : key(name) {}
  JsonStep(std::string_view name) : key(name) {}
  JsonStep(int position)
      : index(static_cast<std::size_t>(position)),
        kind(position >= 0 ? Kind::index : Kind::nothing) {}
  JsonStep(std::size_t position) : index(position), kind(Kind::index) {}

  std::string_view key;
  std::size_t index = 0;
  Kind kind = Kind::key;  // a negative index leads nowhere
};

// The value reached by following `path` from `root`, or nullptr when a step
// meets a missing key, an index out of range or a value of the wrong kind.
const nlohmann::json* json_at(const nlohmann::json& root, std::initializer_list<JsonStep> path);

// The two rules applied at the end of a path.
std::optional<std::int64_t> integer_at(const nlohmann::json& root,
                                       std::initializer_list<JsonStep> path);
std::optional<double> number_at(const nlohmann::json& root, std::initializer_list<JsonStep> path);

}  // namespace lumencrop
