// config.toml texts: decoding either gives a Config holding only what the
// file could give, or an error whose report has the positioned five-line
// shape with its carets inside the source line.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "config/config.h"
#include "config/config_decoder.h"
#include "config/toml_report.h"
#include "environment.h"
#include "fuzz_check.h"
#include "settings/setting_table.h"
#include "utf8.h"

namespace {

using namespace lumencrop;

// The defaults the documents are decoded over, found once: the decoder
// itself reads nothing but the document. No home on disk and no
// user-dirs.dirs, so that they never depend on the machine the fuzzer runs
// on.
const Config& fuzz_defaults() {
  static const Config defaults = Config::defaults(Environment(
      std::map<std::string, std::string, std::less<>>{{"HOME", "/nonexistent/fuzz-home"}}));
  return defaults;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    FUZZ_REQUIRE(newline != std::string_view::npos);  // every line is ended
    lines.push_back(text.substr(0, newline));
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset of a 1-based character column, or npos past the line's end.
std::size_t byte_offset(std::string_view line, std::size_t column) {
  std::size_t offset = 0;
  for (std::size_t character = 1; character < column; ++character) {
    if (offset >= line.size()) return std::string_view::npos;
    ++offset;
    while (offset < line.size() && is_continuation_byte(line[offset])) ++offset;
  }
  return offset;
}

void check_report(std::string_view document, const TomlError& error) {
  const std::string report = toml_report(document, error);
  const auto lines = lines_of(report);
  if (!error.span) {
    FUZZ_REQUIRE(lines.size() == (error.key_path.empty() ? 1u : 2u));
    return;
  }
  const SourceSpan& span = *error.span;
  FUZZ_REQUIRE(lines.size() == 5);
  const std::string number = std::to_string(span.begin.line);
  const std::string gutter(number.size() + 1, ' ');
  FUZZ_REQUIRE(lines[0] == "TOML parse error at line " + number + ", column " +
                               std::to_string(span.begin.column));
  FUZZ_REQUIRE(lines[1] == gutter + "|");
  FUZZ_REQUIRE(starts_with(lines[2], number + " | "));
  const std::string_view source = lines[2].substr(number.size() + 3);
  FUZZ_REQUIRE(document.find(source) != std::string_view::npos);
  const std::string caret_prefix = gutter + "|" + std::string(span.begin.column, ' ');
  FUZZ_REQUIRE(starts_with(lines[3], caret_prefix));
  const std::string_view carets = lines[3].substr(caret_prefix.size());
  FUZZ_REQUIRE(!carets.empty());
  FUZZ_REQUIRE(carets.find_first_not_of('^') == std::string_view::npos);
  // No more carets than the line has bytes from the column on (one at least).
  const std::size_t offset = byte_offset(source, span.begin.column);
  if (offset != std::string_view::npos && offset < source.size()) {
    FUZZ_REQUIRE(carets.size() <= source.size() - offset);
  } else {
    FUZZ_REQUIRE(carets.size() == 1);
  }
  FUZZ_REQUIRE(lines[4] == error.message);
}

// What the file says for `key`, read straight from the parsed table.
const toml::node* setting(const toml::table& root, std::string_view key) {
  return root.get(key);
}

// The value of a setting the decoder accepted, which must be of type T: a
// decoder that let another type through is a finding, not a crash.
template <class T>
T exact_value(const toml::node& node) {
  const std::optional<T> value = node.value_exact<T>();
  FUZZ_REQUIRE(value.has_value());
  return *value;
}

void check_config(std::string_view document, const Config& config) {
  // A document that decodes also parses; each field is what its key holds,
  // or the default when the key is not there.
  const toml::table root = toml::parse(document);
  const Config& defaults = fuzz_defaults();

  if (const auto* node = setting(root, "save_dir")) {
    FUZZ_REQUIRE(config.save_dir == exact_value<std::string>(*node));
  } else {
    FUZZ_REQUIRE(config.save_dir == defaults.save_dir);
  }
  if (const auto* node = setting(root, "date_format")) {
    FUZZ_REQUIRE(config.date_format == exact_value<std::string>(*node));
  } else {
    FUZZ_REQUIRE(config.date_format == defaults.date_format);
  }
  FUZZ_REQUIRE(is_valid_utf8(config.date_format));
  if (const auto* node = setting(root, "notif_timeout")) {
    const std::int64_t written = exact_value<std::int64_t>(*node);
    FUZZ_REQUIRE(written >= 0 && written <= UINT32_MAX);
    FUZZ_REQUIRE(config.notif_timeout == static_cast<std::uint64_t>(written));
  } else {
    FUZZ_REQUIRE(config.notif_timeout == defaults.notif_timeout);
  }
  const auto* freeze = setting(root, "freeze");
  FUZZ_REQUIRE(config.freeze == (freeze ? exact_value<bool>(*freeze) : defaults.freeze));
  const auto* silent = setting(root, "silent");
  FUZZ_REQUIRE(config.silent == (silent ? exact_value<bool>(*silent) : defaults.silent));
  const auto* cursor = setting(root, "cursor");
  FUZZ_REQUIRE(config.cursor == (cursor ? exact_value<bool>(*cursor) : defaults.cursor));
  if (const auto* node = setting(root, "png_level")) {
    const std::int64_t written = exact_value<std::int64_t>(*node);
    FUZZ_REQUIRE(written >= 0 && written <= 9);
    FUZZ_REQUIRE(config.png_level == static_cast<int>(written));
  } else {
    FUZZ_REQUIRE(config.png_level == defaults.png_level);
  }
  if (const auto* node = setting(root, "freeze_timeout")) {
    const std::int64_t written = exact_value<std::int64_t>(*node);
    FUZZ_REQUIRE(written >= 0 && written <= 60000);
    FUZZ_REQUIRE(config.freeze_timeout.count() == written);
  } else {
    FUZZ_REQUIRE(config.freeze_timeout == defaults.freeze_timeout);
  }
  if (const auto* node = setting(root, "capture_timeout")) {
    const std::int64_t written = exact_value<std::int64_t>(*node);
    FUZZ_REQUIRE(written >= 1000 && written <= 600000);
    FUZZ_REQUIRE(config.capture_timeout.count() == written);
  } else {
    FUZZ_REQUIRE(config.capture_timeout == defaults.capture_timeout);
  }
  if (const auto* node = setting(root, "jpeg_quality")) {
    const std::int64_t written = exact_value<std::int64_t>(*node);
    FUZZ_REQUIRE(written >= 0 && written <= 100);
    FUZZ_REQUIRE(config.jpeg_quality == static_cast<int>(written));
  } else {
    FUZZ_REQUIRE(config.jpeg_quality == defaults.jpeg_quality);
  }
  if (const auto* node = setting(root, "image_type")) {
    FUZZ_REQUIRE(image_type_from_value(exact_value<std::string>(*node)) == config.image_type);
  } else {
    FUZZ_REQUIRE(config.image_type == defaults.image_type);
  }
  if (const auto* node = setting(root, "png_encoder")) {
    FUZZ_REQUIRE(png_encoder_from_value(exact_value<std::string>(*node)) == config.png_encoder);
  } else {
    FUZZ_REQUIRE(config.png_encoder == defaults.png_encoder);
  }
  const auto* window_only = setting(root, "window_only");
  FUZZ_REQUIRE(config.window_only ==
               (window_only ? exact_value<bool>(*window_only) : defaults.window_only));
  if (const auto* node = setting(root, "edit_command")) {
    const toml::array* words = node->as_array();
    FUZZ_REQUIRE(words != nullptr && !words->empty());
    FUZZ_REQUIRE(config.edit_command.size() == words->size());
    for (std::size_t i = 0; i < words->size(); ++i)
      FUZZ_REQUIRE(config.edit_command[i] == exact_value<std::string>(*words->get(i)));
  } else {
    FUZZ_REQUIRE(config.edit_command == defaults.edit_command);
  }
  const auto* actions = setting(root, "notification_actions");
  FUZZ_REQUIRE(config.notification_actions ==
               (actions ? exact_value<bool>(*actions) : defaults.notification_actions));
  const auto* remember = setting(root, "remember_region");
  FUZZ_REQUIRE(config.remember_region ==
               (remember ? exact_value<bool>(*remember) : defaults.remember_region));
}

// The keys the program reads; a decoding error names one of them.
bool is_known_key(std::string_view key) {
  return key == "save_dir" || key == "date_format" || key == "notif_timeout" || key == "freeze" ||
         key == "silent" || key == "cursor" || key == "png_level" || key == "edit_command" ||
         key == "freeze_timeout" || key == "image_type" || key == "jpeg_quality" ||
         key == "window_only" || key == "notification_actions" || key == "remember_region" ||
         key == "ocr_languages" || key == "capture_timeout" || key == "png_encoder";
}

// Type errors for every key; out-of-range values for the numbers and an
// unknown image type; an empty array for the editor command.
bool is_expected_message(std::string_view key, std::string_view message) {
  if (starts_with(message, "invalid type: ")) return true;
  if (key == "notif_timeout" || key == "png_level" || key == "freeze_timeout" ||
      key == "jpeg_quality" || key == "image_type" || key == "capture_timeout" ||
      key == "png_encoder")
    return starts_with(message, "invalid value: ");
  if (key == "edit_command")
    return message == "invalid length 0, expected a non-empty array of strings";
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view document = lumencrop::fuzz::as_text(data, size);
  // Config::load hands over only UTF-8 text, its byte-order mark removed.
  if (!is_valid_utf8(document)) return 0;
  if (starts_with(document, "\xEF\xBB\xBF")) document.remove_prefix(3);

  const auto decoded = decode_config(document, fuzz_defaults(), config_keys());
  if (decoded) {
    check_config(document, *decoded);
  } else {
    const TomlError& error = decoded.error();
    // Decoding errors name one of the keys the program reads; syntax errors
    // name none.
    if (!error.key_path.empty()) {
      FUZZ_REQUIRE(error.key_path.size() == 1);
      const std::string& key = error.key_path.front();
      FUZZ_REQUIRE(is_known_key(key));
      FUZZ_REQUIRE(is_expected_message(key, error.message));
    }
    check_report(document, error);
  }
  return 0;
}
