// The readers of config.toml's values, with the messages a wrong one gets.
#include "config/config_key.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "config/value_text.h"

namespace lumencrop {

// Reads one TOML value at a time into a C++ value, or gives a TomlError with the message, the
// value's place in the source and its key. Each reader tests the type before the range or form, so
// the message tells which of the two was wrong. invalid_type and invalid_value word the common
// messages, and error_at adds place and key to them. The show functions go the other way and turn
// a setting's value into text.
SourceSpan span_of(const toml::source_region& region) {
  return {{region.begin.line, region.begin.column}, {region.end.line, region.end.column}};
}

namespace {

// The result is a tl::unexpected, which converts to a tl::expected of any value type, so readers
// returning bool, string or integer can all return it directly.
tl::unexpected<TomlError> error_at(const std::string& key, const toml::node& value,
                                   std::string message) {
  return tl::unexpected<TomlError>(TomlError{std::move(message), span_of(value.source()), {key}});
}

tl::unexpected<TomlError> invalid_type(const std::string& key, const toml::node& value,
                                       std::string_view expected) {
  return error_at(
      key, value,
      fmt::format("invalid type: {}, expected {}", describe_toml_value(value), expected));
}

tl::unexpected<TomlError> invalid_value(const std::string& key, const toml::node& value,
                                        std::string_view expected) {
  return error_at(
      key, value,
      fmt::format("invalid value: {}, expected {}", describe_toml_value(value), expected));
}

}  // namespace

tl::expected<bool, TomlError> read_boolean(const std::string& key, const toml::node& value) {
  if (!value.is_boolean()) return invalid_type(key, value, "a boolean");
  // value_exact gives an optional that is filled only for this very type; the test above is what
  // allows the dereference. Nothing is converted, so the integer 1 is not taken for true.
  return *value.value_exact<bool>();
}

tl::expected<std::string, TomlError> read_string(const std::string& key, const toml::node& value,
                                                 std::string_view expected) {
  if (!value.is_string()) return invalid_type(key, value, expected);
  return *value.value_exact<std::string>();
}

tl::expected<std::int64_t, TomlError> read_integer(const std::string& key, const toml::node& value,
                                                   std::int64_t lowest, std::int64_t highest) {
  // Worded once for both failures below: with limits 0 and 9, the value 12 gives "invalid value:
  // integer `12`, expected an integer from 0 to 9".
  const std::string expected = fmt::format("an integer from {} to {}", lowest, highest);
  if (!value.is_integer()) return invalid_type(key, value, expected);
  const std::int64_t number = *value.value_exact<std::int64_t>();
  // Both limits are themselves allowed.
  if (number < lowest || number > highest)
    return error_at(key, value,
                    fmt::format("invalid value: integer `{}`, expected {}", number, expected));
  return number;
}

tl::expected<std::uint32_t, TomlError> read_u32(const std::string& key, const toml::node& value) {
  if (!value.is_integer()) return invalid_type(key, value, "u32");
  const std::int64_t number = *value.value_exact<std::int64_t>();
  // The range is tested while the number still has 64 bits; after the cast, 4294967296 would have
  // become 0 and passed unnoticed.
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
    return error_at(key, value, fmt::format("invalid value: integer `{}`, expected u32", number));
  return static_cast<std::uint32_t>(number);
}

tl::expected<std::string, TomlError> read_choice(const std::string& key, const toml::node& value,
                                                 const std::vector<std::string_view>& values) {
  // The allowed values are joined in the order given, so "png" and "ppm" read as: one of "png",
  // "ppm". Both error messages use this text.
  std::string possible;
  for (const std::string_view one : values) {
    if (!possible.empty()) possible += ", ";
    possible += fmt::format("\"{}\"", one);
  }
  const std::string expected = "one of " + possible;
  if (!value.is_string()) return invalid_type(key, value, expected);
  std::string text = *value.value_exact<std::string>();
  for (const std::string_view one : values) {
    // The match is exact, letter case included: "PNG" does not pass for "png".
    if (one == text) return text;
  }
  return invalid_value(key, value, expected);
}

// Without a program there is nothing to start, so an empty array is no
// command.
tl::expected<std::vector<std::string>, TomlError> read_command(const std::string& key,
                                                               const toml::node& value) {
  constexpr std::string_view expected = "a non-empty array of strings";
  const toml::array* array = value.as_array();
  // A single string is refused here as well; a command without arguments still has to be an array
  // of one word.
  if (array == nullptr) return invalid_type(key, value, expected);
  if (array->empty())
    return error_at(key, value, fmt::format("invalid length 0, expected {}", expected));
  std::vector<std::string> words;
  for (const toml::node& word : *array) {
    // The error takes its place from the word and not from the array, so the report points at the
    // element that is wrong, while the key named is still the array's.
    if (!word.is_string()) return invalid_type(key, word, "a string");
    words.push_back(*word.value_exact<std::string>());
  }
  return words;
}

// One or more names of ASCII letters, digits and "_", joined by "+".
// Nothing else reaches tesseract's command line.
tl::expected<std::string, TomlError> read_language_names(const std::string& key,
                                                         const toml::node& value) {
  constexpr std::string_view expected = "language names of letters, digits and _ joined by +";
  if (!value.is_string()) return invalid_type(key, value, expected);
  std::string text = *value.value_exact<std::string>();
  // Refusing a "+" at either end, and the empty text, leaves the loop only the inside to judge.
  // front and back need the empty test before them.
  bool fits = !text.empty() && text.front() != '+' && text.back() != '+';
  for (std::size_t i = 0; fits && i < text.size(); ++i) {
    const char c = text[i];
    const bool name =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // Two "+" in a row would leave an empty name between them: "eng++deu" stops at index 4, while
    // "eng+deu" passes. Looking at i - 1 stays in range because a leading "+" was refused before
    // the loop, so i is at least 1 here.
    fits = name || (c == '+' && text[i - 1] != '+');
  }
  if (!fits) return invalid_value(key, value, expected);
  return text;
}

std::string show_text(std::string_view text) {
  return quoted_text(text);
}

std::string show_path(const Path& path) {
  return quoted_text(display_path(path));
}

std::string show_command(const std::vector<std::string>& command) {
  // read_command never yields an empty list, so an empty one means that no command was set and is
  // shown as UNSET instead of "[]".
  if (command.empty()) return std::string(UNSET);
  std::string out = "[";
  for (const std::string& word : command) {
    // A length of 1 means that only the bracket is there, so the first word gets no comma before
    // it.
    if (out.size() > 1) out += ", ";
    out += quoted_text(word);
  }
  return out + "]";
}

}  // namespace lumencrop
