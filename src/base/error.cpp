// Error values and the report layout the entry prints.
#include "base/error.h"

#include <cstring>

#include <fmt/format.h>

#include "base/utf8.h"

namespace lumencrop {

Error Error::os(int errnum) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return Error(fmt::format("{} (os error {})", text, errnum));
}

Error Error::context(std::string message) const& {
  Error outer = *this;
  return std::move(outer).context(std::move(message));
}

Error Error::context(std::string message) && {
  chain_.insert(chain_.begin(), std::move(message));
  return std::move(*this);
}

namespace {

// Appends `text`, starting every later line that has content with
// `indent`. Line feeds at its end are dropped: the report ends with exactly
// one line feed even when a cause (a multi-line parse report) ends in one.
// Messages carry outside text (a compositor's names, a program's words), so
// every control character but the line feed and tab is shown escaped.
void append_indented(std::string& out, std::string_view text, const std::string& indent) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  bool line_start = false;
  for (char c : escape_controls(text, "\n\t")) {
    if (line_start && c != '\n') out += indent;
    out += c;
    line_start = c == '\n';
  }
}

}  // namespace

std::string format_report(const Error& error) {
  const auto& chain = error.chain();
  std::string out = "Error: ";
  append_indented(out, chain.front(), "");
  if (chain.size() > 1) {
    out += "\n\nCaused by:";
    const bool numbered = chain.size() > 2;
    for (std::size_t i = 1; i < chain.size(); ++i) {
      out += '\n';
      if (numbered) {
        out += fmt::format("{:>5}: ", i - 1);
        append_indented(out, chain[i], std::string(7, ' '));
      } else {
        out += "    ";
        append_indented(out, chain[i], std::string(4, ' '));
      }
    }
  }
  out += '\n';
  return out;
}

}  // namespace lumencrop
