// Decoding the root table of config.toml over the defaults, key by key.
#include "config/config_decoder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <toml++/toml.h>

namespace lumencrop {

namespace {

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

// The root table's entries in the order they appear in the document (the
// table itself keeps them sorted by key).
std::vector<std::pair<std::string, const toml::node*>> in_document_order(const toml::table& root) {
  // The pointers lead to nodes that the table owns, so the list may be used only while that table
  // lives and is not changed.
  std::vector<std::pair<std::string, const toml::node*>> entries;
  for (const auto& [key, value] : root) entries.emplace_back(std::string(key.str()), &value);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  return entries;
}

bool is_key(std::string_view name, std::span<const ConfigKey> keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [name](const ConfigKey& key) { return key.name == name; });
}

IgnoredEntry ignored_entry(const std::string& name, const toml::node& value,
                           std::span<const ConfigKey> keys) {
  IgnoredEntry entry{.name = name, .line = value.source().begin.line};
  if (const toml::table* table = value.as_table()) {
    entry.table = true;
    // Only the table's direct entries are looked at, and their bare names are matched with the
    // root keys: "silent = true" under [other] is noted as "silent" if that is a key.
    for (const auto& [inner, _] : in_document_order(*table)) {
      if (is_key(inner, keys)) entry.keys_inside.push_back(inner);
    }
  }
  return entry;
}

}  // namespace

// The whole text is parsed before any key is read, so a syntax error near the end is reported
// ahead of a bad value near the start. config is this function's own copy, and a failure returns
// none of the values read into it.
tl::expected<Settings, TomlError> decode_config(std::string_view text, Settings config,
                                                std::span<const ConfigKey> keys,
                                                DecodeNotes* notes) {
  toml::table root;
  try {
    // toml++ reports a syntax error by throwing; it is caught here so that callers get it as a
    // TomlError like the others. No key is known at this point, so the error's last member stays
    // empty.
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return tl::unexpected<TomlError>(
        TomlError{one_line(error.description()), span_of(error.source()), {}});
  }
  for (const auto& [name, value] : in_document_order(root)) {
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&name = name](const ConfigKey& k) { return k.name == name; });
    if (key == keys.end()) {
      if (notes != nullptr) notes->ignored.push_back(ignored_entry(name, *value, keys));
      continue;
    }
    // The reader stores the value in config itself. The first failure ends the loop, and notes
    // then still holds what was recorded for the entries before it.
    if (auto read = key->kind.read(name, *value, config); !read)
      return tl::unexpected<TomlError>(std::move(read.error()));
    // Reached only after a successful read, so a name listed as set has its value in config.
    if (notes != nullptr) notes->set.push_back(name);
  }
  return config;
}

}  // namespace lumencrop
