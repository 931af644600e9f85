// Decoding the root table of config.toml into Config.
#include "config/config_decoder.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/value_text.h"

namespace lumencrop {

namespace {

SourcePosition position_of(const toml::source_position& position) {
  return {position.line, position.column};
}

SourceSpan span_of(const toml::source_region& region) {
  return {position_of(region.begin), position_of(region.end)};
}

// The syntax error's description, kept on the report's one message line.
std::string one_line(std::string_view description) {
  std::string out;
  for (char c : description) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The fields the document has set so far.
struct Decoded {
  std::optional<Path> save_dir;
  std::optional<std::string> date_format;
  std::optional<std::uint32_t> notif_timeout;
  std::optional<bool> freeze;
  std::optional<std::chrono::milliseconds> freeze_timeout;
  std::optional<std::chrono::milliseconds> capture_timeout;
  std::optional<bool> silent;
  std::optional<bool> cursor;
  std::optional<int> png_level;
  std::optional<ImageType> image_type;
  std::optional<PngEncoderChoice> png_encoder;
  std::optional<int> jpeg_quality;
  std::optional<bool> window_only;
  std::optional<std::vector<std::string>> edit_command;
  std::optional<bool> notification_actions;
  std::optional<bool> remember_region;
  std::optional<std::string> ocr_languages;
};

class Decoder {
 public:
  // Decodes one root entry; an unknown key is left alone.
  tl::expected<void, TomlError> entry(const std::string& key, const toml::node& value) {
    if (key == "save_dir") return string_field(key, value, "path string", fields_.save_dir);
    if (key == "date_format") return string_field(key, value, "a string", fields_.date_format);
    if (key == "notif_timeout") return timeout_field(key, value);
    if (key == "freeze") return boolean_field(key, value, fields_.freeze);
    // Longer than any freeze takes to show, short enough that a freeze that
    // never shows cannot hold a key binding for long.
    if (key == "freeze_timeout")
      return milliseconds_field(key, value, 0, 60000, fields_.freeze_timeout);
    // A big screen takes grim seconds; a grim that hangs must not hold a
    // frozen screen for longer than a user waits.
    if (key == "capture_timeout")
      return milliseconds_field(key, value, 1000, 600000, fields_.capture_timeout);
    if (key == "silent") return boolean_field(key, value, fields_.silent);
    if (key == "cursor") return boolean_field(key, value, fields_.cursor);
    if (key == "png_level") return bounded_field(key, value, 9, fields_.png_level);
    if (key == "jpeg_quality") return bounded_field(key, value, 100, fields_.jpeg_quality);
    if (key == "image_type")
      return choice_field(key, value, IMAGE_TYPES, image_type_from_value, fields_.image_type);
    if (key == "png_encoder")
      return choice_field(key, value, PNG_ENCODERS, png_encoder_from_value, fields_.png_encoder);
    if (key == "window_only") return boolean_field(key, value, fields_.window_only);
    if (key == "edit_command") return command_field(key, value);
    if (key == "notification_actions")
      return boolean_field(key, value, fields_.notification_actions);
    if (key == "remember_region") return boolean_field(key, value, fields_.remember_region);
    if (key == "ocr_languages") return languages_field(key, value);
    return {};
  }

  Config finish(const Environment& env) && {
    Config config = Config::defaults(env);
    if (fields_.save_dir) config.save_dir = std::move(*fields_.save_dir);
    if (fields_.date_format) config.date_format = std::move(*fields_.date_format);
    if (fields_.notif_timeout) config.notif_timeout = *fields_.notif_timeout;
    if (fields_.freeze) config.freeze = *fields_.freeze;
    if (fields_.freeze_timeout) config.freeze_timeout = *fields_.freeze_timeout;
    if (fields_.capture_timeout) config.capture_timeout = *fields_.capture_timeout;
    if (fields_.silent) config.silent = *fields_.silent;
    if (fields_.cursor) config.cursor = *fields_.cursor;
    if (fields_.png_level) config.png_level = fields_.png_level;
    if (fields_.image_type) config.image_type = *fields_.image_type;
    if (fields_.png_encoder) config.png_encoder = *fields_.png_encoder;
    if (fields_.jpeg_quality) config.jpeg_quality = fields_.jpeg_quality;
    if (fields_.window_only) config.window_only = *fields_.window_only;
    if (fields_.edit_command) config.edit_command = std::move(*fields_.edit_command);
    if (fields_.notification_actions) config.notification_actions = *fields_.notification_actions;
    if (fields_.remember_region) config.remember_region = *fields_.remember_region;
    if (fields_.ocr_languages) config.ocr_languages = std::move(*fields_.ocr_languages);
    return config;
  }

 private:
  static tl::unexpected<TomlError> error_at(const std::string& key, const toml::node& value,
                                            std::string message) {
    return tl::unexpected<TomlError>(TomlError{std::move(message), span_of(value.source()), {key}});
  }

  static tl::unexpected<TomlError> invalid_type(const std::string& key, const toml::node& value,
                                                std::string_view expected) {
    return error_at(
        key, value,
        fmt::format("invalid type: {}, expected {}", describe_toml_value(value), expected));
  }

  static tl::expected<void, TomlError> string_field(const std::string& key, const toml::node& value,
                                                    std::string_view expected,
                                                    std::optional<std::string>& field) {
    if (!value.is_string()) return invalid_type(key, value, expected);
    field = *value.value_exact<std::string>();
    return {};
  }

  // tesseract's language names, as its -l takes them: one or more names of
  // ASCII letters, digits and "_", joined by "+". Nothing else reaches its
  // command line.
  tl::expected<void, TomlError> languages_field(const std::string& key, const toml::node& value) {
    constexpr std::string_view expected = "language names of letters, digits and _ joined by +";
    if (!value.is_string()) return invalid_type(key, value, expected);
    const std::string text = *value.value_exact<std::string>();
    bool fits = !text.empty() && text.front() != '+' && text.back() != '+';
    for (std::size_t i = 0; fits && i < text.size(); ++i) {
      const char c = text[i];
      const bool name =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      fits = name || (c == '+' && text[i - 1] != '+');
    }
    if (!fits)
      return error_at(
          key, value,
          fmt::format("invalid value: {}, expected {}", describe_toml_value(value), expected));
    fields_.ocr_languages = text;
    return {};
  }

  static tl::expected<void, TomlError> boolean_field(const std::string& key,
                                                     const toml::node& value,
                                                     std::optional<bool>& field) {
    if (!value.is_boolean()) return invalid_type(key, value, "a boolean");
    field = *value.value_exact<bool>();
    return {};
  }

  tl::expected<void, TomlError> timeout_field(const std::string& key, const toml::node& value) {
    if (!value.is_integer()) return invalid_type(key, value, "u32");
    const std::int64_t number = *value.value_exact<std::int64_t>();
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
      return error_at(key, value, fmt::format("invalid value: integer `{}`, expected u32", number));
    fields_.notif_timeout = static_cast<std::uint32_t>(number);
    return {};
  }

  // An integer of milliseconds from `lowest` to `highest`.
  static tl::expected<void, TomlError> milliseconds_field(
      const std::string& key, const toml::node& value, std::int64_t lowest, std::int64_t highest,
      std::optional<std::chrono::milliseconds>& field) {
    const std::string expected = fmt::format("an integer from {} to {}", lowest, highest);
    if (!value.is_integer()) return invalid_type(key, value, expected);
    const std::int64_t number = *value.value_exact<std::int64_t>();
    if (number < lowest || number > highest)
      return error_at(key, value,
                      fmt::format("invalid value: integer `{}`, expected {}", number, expected));
    field = std::chrono::milliseconds(number);
    return {};
  }

  // An integer from 0 to `highest`.
  static tl::expected<void, TomlError> bounded_field(const std::string& key,
                                                     const toml::node& value, int highest,
                                                     std::optional<int>& field) {
    const std::string expected = fmt::format("an integer from 0 to {}", highest);
    if (!value.is_integer()) return invalid_type(key, value, expected);
    const std::int64_t number = *value.value_exact<std::int64_t>();
    if (number < 0 || number > highest)
      return error_at(key, value,
                      fmt::format("invalid value: integer `{}`, expected {}", number, expected));
    field = static_cast<int>(number);
    return {};
  }

  // One of the values of `table`, as `from_value` reads it.
  template <typename Table, typename FromValue, typename Field>
  static tl::expected<void, TomlError> choice_field(const std::string& key, const toml::node& value,
                                                    const Table& table, FromValue from_value,
                                                    std::optional<Field>& field) {
    std::string possible;
    for (const auto& info : table) {
      if (!possible.empty()) possible += ", ";
      possible += fmt::format("\"{}\"", info.value);
    }
    const std::string expected = "one of " + possible;
    if (!value.is_string()) return invalid_type(key, value, expected);
    const std::string text = *value.value_exact<std::string>();
    const auto choice = from_value(text);
    if (!choice)
      return error_at(
          key, value,
          fmt::format("invalid value: {}, expected {}", describe_toml_value(value), expected));
    field = *choice;
    return {};
  }

  // A program and its leading arguments: without a program there is nothing
  // to start, so an empty array is no command.
  tl::expected<void, TomlError> command_field(const std::string& key, const toml::node& value) {
    constexpr std::string_view expected = "a non-empty array of strings";
    const toml::array* array = value.as_array();
    if (array == nullptr) return invalid_type(key, value, expected);
    if (array->empty())
      return error_at(key, value, fmt::format("invalid length 0, expected {}", expected));
    std::vector<std::string> words;
    for (const toml::node& word : *array) {
      if (!word.is_string()) return invalid_type(key, word, "a string");
      words.push_back(*word.value_exact<std::string>());
    }
    fields_.edit_command = std::move(words);
    return {};
  }

  Decoded fields_;
};

// The root table's entries in the order they appear in the document (the
// table itself keeps them sorted by key).
std::vector<std::pair<std::string, const toml::node*>> in_document_order(const toml::table& root) {
  std::vector<std::pair<std::string, const toml::node*>> entries;
  for (const auto& [key, value] : root) entries.emplace_back(std::string(key.str()), &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return entries;
}

}  // namespace

tl::expected<Config, TomlError> decode_config(std::string_view text, const Environment& env) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return tl::unexpected<TomlError>(
        TomlError{one_line(error.description()), span_of(error.source()), {}});
  }
  Decoder decoder;
  for (const auto& [key, value] : in_document_order(root)) {
    if (auto decoded = decoder.entry(key, *value); !decoded)
      return tl::unexpected<TomlError>(std::move(decoded.error()));
  }
  return std::move(decoder).finish(env);
}

}  // namespace lumencrop
