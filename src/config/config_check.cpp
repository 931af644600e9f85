// The configuration as --check-config shows it.
#include "config/config_check.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace lumencrop {

namespace {

// Builds the listing of every key's value and source, followed by the entries that decoding
// skipped. config_check_text walks the keys in their given order and looks each up among the names
// in the notes; ignored_line words each skipped entry and, for one that is no table, asks near_key
// for a likely spelling. Letter case is folded for ASCII only, and only when whole names are
// compared, not when edits are counted.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_but_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Whether `a` becomes `b` by one letter added, dropped or changed, or by
// two neighbours swapped.
bool one_edit_apart(std::string_view a, std::string_view b) {
  // With the shorter name in a, a dropped letter and an added one are the same case below.
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t at = 0;
  while (at < a.size() && a[at] == b[at]) ++at;
  if (at == a.size()) return a.size() != b.size();  // one letter added at the end, or equal
  // The longer name skips one letter where the two first differ: "silnt" and "silent" part at
  // index 3, and "nt" equals what follows the extra "e".
  if (a.size() < b.size()) return a.substr(at) == b.substr(at + 1);
  if (a.substr(at + 1) == b.substr(at + 1)) return true;
  // Two neighbours swapped: "frezee" and "freeze" part at index 3, where "ze" faces "ez", and the
  // final "e" agrees. The bound comes first because it keeps a[at + 1] and substr(at + 2) within
  // the names.
  return at + 1 < a.size() && a[at] == b[at + 1] && a[at + 1] == b[at] &&
         a.substr(at + 2) == b.substr(at + 2);
}

std::string ignored_line(const IgnoredEntry& entry, std::span<const ConfigKey> keys) {
  if (entry.table) {
    std::string line = fmt::format(
        "ignored: table [{}] (line {}): keys are read only at the top, before the first table",
        entry.name, entry.line);
    if (!entry.keys_inside.empty()) {
      std::string names;
      for (const std::string& name : entry.keys_inside) names += (names.empty() ? "" : ", ") + name;
      line += fmt::format("; it holds {}", names);
    }
    return line + "\n";
  }
  std::string line = fmt::format("ignored: {} (line {}): no such key", entry.name, entry.line);
  if (const auto near = near_key(entry.name, keys))
    line += fmt::format("; did you mean {}?", *near);
  return line + "\n";
}

}  // namespace

std::optional<std::string_view> near_key(std::string_view name, std::span<const ConfigKey> keys) {
  for (const ConfigKey& key : keys) {
    // The first key that fits wins, even if a later one is closer. The view returned refers to the
    // key's own text and must not outlive it.
    if (equal_but_case(name, key.name) || one_edit_apart(name, key.name)) return key.name;
  }
  return std::nullopt;
}

std::string config_check_text(const Path& path, const LoadedConfig& loaded,
                              std::span<const ConfigKey> keys) {
  std::string out = loaded.found
                        ? fmt::format("config file: {}\n", display_path(path))
                        : fmt::format("config file: {} (not found: every key has its default)\n",
                                      display_path(path));
  // The source first, in a column of its own, so that every value starts
  // at the same place whatever its length.
  for (const ConfigKey& key : keys) {
    const auto& set = loaded.notes.set;
    const bool from_file = std::find(set.begin(), set.end(), key.name) != set.end();
    // Padding to nine characters puts five spaces after "file" and two after "default", so the key
    // names line up.
    out += fmt::format("{:<9}{} = {}\n", from_file ? "file" : "default", key.name,
                       key.kind.show(loaded.config));
  }
  for (const IgnoredEntry& entry : loaded.notes.ignored) out += ignored_line(entry, keys);
  return out;
}

}  // namespace lumencrop
