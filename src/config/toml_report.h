// The positioned error report shown when config.toml cannot be parsed or
// decoded: where the fault is, the source line with carets under it, and
// what is wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumencrop {

// A place in the document: 1-based line and 1-based column counted in
// characters (code points), as the TOML reader reports them.
struct SourcePosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The stretch of the document an error is about. `end` is exclusive; when it
// lies on a later line the stretch runs to the end of `begin`'s line.
struct SourceSpan {
  SourcePosition begin;
  SourcePosition end;
};

// A syntax or decoding error found in a TOML document.
struct TomlError {
  std::string message;
  std::optional<SourceSpan> span;
  std::vector<std::string> key_path;  // outermost key first; may be empty
};

// The report text for `error` in `document` (the text that was parsed, with
// any byte-order mark already removed). With a position it has five lines:
//   TOML parse error at line L, column C
//   <gutter>|
//   L | <source line>
//   <gutter>|<C spaces><carets, one per byte of the offending text>
//   <message>
// Without one it is the message, then "in `a.b`" when there is a key path.
// Every line ends with "\n".
std::string toml_report(std::string_view document, const TomlError& error);

}  // namespace lumencrop
