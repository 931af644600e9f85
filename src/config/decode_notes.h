// What decoding config.toml found beside the values: which keys the file
// set, and which entries of it were skipped. The run has no use for them;
// --check-config shows them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumencrop {

// An entry of the root table that is no key of ours.
struct IgnoredEntry {
  std::string name;
  std::size_t line = 0;  // 1-based, where the entry begins
  bool table = false;    // a [table] (or a dotted key's table)
  // For a table: the names of our keys written inside it, which would be
  // read at the top level.
  std::vector<std::string> keys_inside{};

  friend bool operator==(const IgnoredEntry&, const IgnoredEntry&) = default;
};

struct DecodeNotes {
  std::vector<std::string> set{};  // the keys the file set, in document order
  std::vector<IgnoredEntry> ignored{};

  friend bool operator==(const DecodeNotes&, const DecodeNotes&) = default;
};

}  // namespace lumencrop
