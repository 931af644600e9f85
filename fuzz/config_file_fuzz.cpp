// config.toml texts: decoding either gives a Settings holding only what the
// file could give, or an error whose report has the positioned five-line
// shape with its carets inside the source line. The keys, their ranges and
// their messages are the settings table's: its readers, asked one by one,
// are what the decoder as a whole must agree with.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "base/environment.h"
#include "base/utf8.h"
#include "config/config.h"
#include "config/config_decoder.h"
#include "config/config_key.h"
#include "config/toml_report.h"
#include "fuzz_check.h"
#include "settings/setting_table.h"

namespace {

using namespace lumencrop;

// The defaults the documents are decoded over, found once: the decoder
// itself reads nothing but the document. No home on disk and no
// user-dirs.dirs, so that they never depend on the machine the fuzzer runs
// on.
const Settings& fuzz_defaults() {
  static const Settings defaults = Settings::defaults(Environment(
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

// The root table's entries that are keys of the table, in the order the
// document gives them (the order the decoder reads them in).
std::vector<std::pair<const ConfigKey*, const toml::node*>> known_entries(const toml::table& root) {
  std::vector<std::pair<const ConfigKey*, const toml::node*>> entries;
  for (const ConfigKey& key : config_keys()) {
    if (const toml::node* node = root.get(key.name)) entries.emplace_back(&key, node);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return entries;
}

// What a key's own reader makes of `node`, alone, over the defaults.
KeyResult read_alone(const ConfigKey& key, const toml::node& node, Settings& config) {
  return key.kind.read(std::string(key.name), node, config);
}

// The range an integer key takes, as its reader states it when asked about
// an integer no key takes: "..., expected an integer from L to H" or
// "..., expected u32". Nothing for a key that takes no integer.
std::optional<std::pair<std::int64_t, std::int64_t>> integer_range(const ConfigKey& key) {
  const toml::value<std::int64_t> probe(INT64_MIN);
  Settings scratch = fuzz_defaults();
  const KeyResult read = read_alone(key, probe, scratch);
  FUZZ_REQUIRE(!read);  // no key takes the smallest integer
  const std::string& message = read.error().message;
  if (!starts_with(message, "invalid value: integer")) return std::nullopt;
  if (message.ends_with("expected u32"))
    return std::pair<std::int64_t, std::int64_t>{0, UINT32_MAX};
  const auto from = message.rfind("expected an integer from ");
  FUZZ_REQUIRE(from != std::string::npos);
  long long lowest = 0, highest = 0;
  FUZZ_REQUIRE(std::sscanf(message.c_str() + from, "expected an integer from %lld to %lld", &lowest,
                           &highest) == 2);
  FUZZ_REQUIRE(lowest <= highest);
  return std::pair<std::int64_t, std::int64_t>{lowest, highest};
}

// An integer the decoder took, or refused, lies inside, or outside, the
// range the key's reader states.
void check_range(const ConfigKey& key, const toml::node& node, bool taken) {
  const std::optional<std::int64_t> written = node.value_exact<std::int64_t>();
  if (!written) return;
  const auto range = integer_range(key);
  if (!range) {
    FUZZ_REQUIRE(!taken);
    return;
  }
  const bool inside = *written >= range->first && *written <= range->second;
  FUZZ_REQUIRE(inside == taken);
}

// Every region a report may point at for `node`: its own, or, inside an
// array, one of its elements'.
bool points_into(const SourceSpan& span, const toml::node& node) {
  const SourceSpan own = span_of(node.source());
  const auto at_or_after = [](const SourcePosition& a, const SourcePosition& b) {
    return std::pair(a.line, a.column) >= std::pair(b.line, b.column);
  };
  return at_or_after(span.begin, own.begin) && at_or_after(own.end, span.end);
}

// A document that decodes: each key of the table that it holds, read by
// that key's reader alone over the defaults in the document's order, gives
// the same Settings; any two of them give it in either order (no two keys
// write one field), and every integer taken is in its key's range.
void check_config(std::string_view document, const Settings& config) {
  const toml::table root = toml::parse(document);
  const auto entries = known_entries(root);
  Settings expected = fuzz_defaults();
  for (const auto& [key, node] : entries) {
    FUZZ_REQUIRE(read_alone(*key, *node, expected).has_value());
    check_range(*key, *node, true);
  }
  FUZZ_REQUIRE(config == expected);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      Settings one = fuzz_defaults(), other = fuzz_defaults();
      (void)read_alone(*entries[i].first, *entries[i].second, one);
      (void)read_alone(*entries[j].first, *entries[j].second, one);
      (void)read_alone(*entries[j].first, *entries[j].second, other);
      (void)read_alone(*entries[i].first, *entries[i].second, other);
      FUZZ_REQUIRE(one == other);
    }
  }
  FUZZ_REQUIRE(is_valid_utf8(config.date_format));
}

// A decoding error is the first refusal, in the document's order, of one
// of the table's keys: the keys before it are taken by their readers, and
// its reader alone refuses its value with the same message, in one of the
// forms the readers give, at a place within the value.
void check_decoding_error(std::string_view document, const TomlError& error) {
  FUZZ_REQUIRE(error.key_path.size() == 1);
  const std::string& name = error.key_path.front();
  const toml::table root = toml::parse(document);
  Settings scratch = fuzz_defaults();
  bool found = false;
  for (const auto& [key, node] : known_entries(root)) {
    const KeyResult read = read_alone(*key, *node, scratch);
    if (read) continue;
    FUZZ_REQUIRE(key->name == name);
    FUZZ_REQUIRE(read.error().message == error.message);
    FUZZ_REQUIRE(error.span && points_into(*error.span, *node));
    check_range(*key, *node, false);
    found = true;
    break;
  }
  FUZZ_REQUIRE(found);
  FUZZ_REQUIRE(starts_with(error.message, "invalid type: ") ||
               starts_with(error.message, "invalid value: ") ||
               starts_with(error.message, "invalid length "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view document = lumencrop::fuzz::as_text(data, size);
  // Settings::load hands over only UTF-8 text, its byte-order mark removed.
  if (!is_valid_utf8(document)) return 0;
  if (starts_with(document, "\xEF\xBB\xBF")) document.remove_prefix(3);

  const auto decoded = decode_config(document, fuzz_defaults(), config_keys());
  if (decoded) {
    check_config(document, *decoded);
  } else {
    const TomlError& error = decoded.error();
    // Decoding errors name one of the keys the program reads; syntax errors
    // name none.
    if (!error.key_path.empty()) check_decoding_error(document, error);
    check_report(document, error);
  }
  return 0;
}
