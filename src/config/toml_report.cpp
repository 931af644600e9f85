// Layout of the TOML error report.
#include "config/toml_report.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace lumencrop {

namespace {

// The text of 1-based line `number`, without its line ending; empty when the
// document has fewer lines (an error at the very end of the text).
std::string_view source_line(std::string_view document, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t newline = document.find('\n', start);
    if (newline == std::string_view::npos) return {};
    start = newline + 1;
  }
  std::size_t end = document.find('\n', start);
  if (end == std::string_view::npos) end = document.size();
  std::string_view text = document.substr(start, end - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset in `line` of the 1-based character column `column`; past the
// end of the line for columns beyond it.
std::size_t byte_offset(std::string_view line, std::size_t column) {
  std::size_t offset = 0;
  for (std::size_t character = 1; character < column; ++character) {
    if (offset >= line.size()) return line.size() + (column - character);
    ++offset;
    while (offset < line.size() && is_continuation_byte(line[offset])) ++offset;
  }
  return offset;
}

// One caret per byte of the offending text on its first line, never running
// past the end of the line, and at least one.
std::size_t caret_count(std::string_view line, const SourceSpan& span) {
  const std::size_t begin = byte_offset(line, span.begin.column);
  if (begin >= line.size()) return 1;
  std::size_t end = line.size();
  if (span.end.line == span.begin.line)
    end = std::min(byte_offset(line, span.end.column), line.size());
  return end > begin ? end - begin : 1;
}

}  // namespace

std::string toml_report(std::string_view document, const TomlError& error) {
  if (!error.span) {
    std::string out = error.message + "\n";
    if (!error.key_path.empty()) out += fmt::format("in `{}`\n", fmt::join(error.key_path, "."));
    return out;
  }
  const SourceSpan& span = *error.span;
  const std::string_view line = source_line(document, span.begin.line);
  const std::string number = std::to_string(span.begin.line);
  const std::string gutter(number.size() + 1, ' ');
  std::string out;
  out +=
      fmt::format("TOML parse error at line {}, column {}\n", span.begin.line, span.begin.column);
  out += gutter + "|\n";
  out += fmt::format("{} | {}\n", number, line);
  out += gutter + "|" + std::string(span.begin.column, ' ') +
         std::string(caret_count(line, span), '^') + "\n";
  out += error.message + "\n";
  return out;
}

}  // namespace lumencrop
