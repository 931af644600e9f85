// One key of config.toml: its name and how its value is read into Settings.
// The keys themselves are the settings table's; the readers here are one
// per kind of value, so that a key is one line there, its type and bounds
// in the reader it names.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>
#include <tl/expected.hpp>

#include "base/named_values.h"
#include "config/config.h"
#include "config/toml_report.h"

namespace lumencrop {

using KeyResult = tl::expected<void, TomlError>;

// Reads `value`, given for `key`, into `config`; or tells why it cannot.
using KeyRead = KeyResult (*)(const std::string& key, const toml::node& value, Settings& config);
// The key's value in `config` as the file would write it ("true", "5000",
// "\"eng\""), or "unset" for a value left to the program it is for.
using KeyShow = std::string (*)(const Settings& config);

// How one kind of value is read and shown.
struct KeyKind {
  KeyRead read;
  KeyShow show;
};

struct ConfigKey {
  std::string_view name;
  KeyKind kind;
};

// How an unset optional value is shown.
inline constexpr std::string_view UNSET = "unset";

// Where a node stands in the document, as a report shows it.
SourceSpan span_of(const toml::source_region& region);

// The typed value of a node, or the error that points at it.
tl::expected<bool, TomlError> read_boolean(const std::string& key, const toml::node& value);
tl::expected<std::string, TomlError> read_string(const std::string& key, const toml::node& value,
                                                 std::string_view expected);
// An integer from `lowest` to `highest`.
tl::expected<std::int64_t, TomlError> read_integer(const std::string& key, const toml::node& value,
                                                   std::int64_t lowest, std::int64_t highest);
tl::expected<std::uint32_t, TomlError> read_u32(const std::string& key, const toml::node& value);
// One of `values`, as written.
tl::expected<std::string, TomlError> read_choice(const std::string& key, const toml::node& value,
                                                 const std::vector<std::string_view>& values);
// A program and its leading arguments: a non-empty array of strings.
tl::expected<std::vector<std::string>, TomlError> read_command(const std::string& key,
                                                               const toml::node& value);
// tesseract's language names, as its -l takes them.
tl::expected<std::string, TomlError> read_language_names(const std::string& key,
                                                         const toml::node& value);

// The shown forms of each kind of value.
std::string show_text(std::string_view text);
std::string show_path(const Path& path);
std::string show_command(const std::vector<std::string>& command);

// The kinds of value a key names, each reading into and showing one field.
namespace key {

namespace reader {

template <bool Settings::*field>
KeyResult boolean(const std::string& key, const toml::node& value, Settings& config) {
  return read_boolean(key, value).map([&](bool read) { config.*field = read; });
}

template <std::string Settings::*field>
KeyResult text(const std::string& key, const toml::node& value, Settings& config) {
  return read_string(key, value, "a string").map([&](std::string read) {
    config.*field = std::move(read);
  });
}

template <Path Settings::*field>
KeyResult path(const std::string& key, const toml::node& value, Settings& config) {
  return read_string(key, value, "path string").map([&](std::string read) {
    config.*field = std::move(read);
  });
}

template <std::uint32_t Settings::*field>
KeyResult u32(const std::string& key, const toml::node& value, Settings& config) {
  return read_u32(key, value).map([&](std::uint32_t read) { config.*field = read; });
}

template <std::chrono::milliseconds Settings::*field, std::int64_t lowest, std::int64_t highest>
KeyResult milliseconds(const std::string& key, const toml::node& value, Settings& config) {
  return read_integer(key, value, lowest, highest).map([&](std::int64_t read) {
    config.*field = std::chrono::milliseconds(read);
  });
}

// An integer from 0 to `highest`, unset unless given.
template <std::optional<int> Settings::*field, int highest>
KeyResult up_to(const std::string& key, const toml::node& value, Settings& config) {
  return read_integer(key, value, 0, highest).map([&](std::int64_t read) {
    config.*field = static_cast<int>(read);
  });
}

// One of the values of `table`, as `from_value` reads it.
template <auto field, const auto& table, auto from_value>
KeyResult choice(const std::string& key, const toml::node& value, Settings& config) {
  return read_choice(key, value, values_of(table)).map([&](const std::string& read) {
    config.*field = *from_value(read);
  });
}

template <std::chrono::seconds Settings::*field, std::int64_t lowest, std::int64_t highest>
KeyResult seconds(const std::string& key, const toml::node& value, Settings& config) {
  return read_integer(key, value, lowest, highest).map([&](std::int64_t read) {
    config.*field = std::chrono::seconds(read);
  });
}

template <std::vector<std::string> Settings::*field>
KeyResult command(const std::string& key, const toml::node& value, Settings& config) {
  return read_command(key, value).map([&](std::vector<std::string> read) {
    config.*field = std::move(read);
  });
}

template <std::string Settings::*field>
KeyResult language_names(const std::string& key, const toml::node& value, Settings& config) {
  return read_language_names(key, value).map([&](std::string read) {
    config.*field = std::move(read);
  });
}

}  // namespace reader

template <bool Settings::*field>
inline constexpr KeyKind boolean{reader::boolean<field>, [](const Settings& config) {
                                   return std::string(config.*field ? "true" : "false");
                                 }};

template <std::string Settings::*field>
inline constexpr KeyKind text{reader::text<field>,
                              [](const Settings& config) { return show_text(config.*field); }};

template <Path Settings::*field>
inline constexpr KeyKind path{reader::path<field>,
                              [](const Settings& config) { return show_path(config.*field); }};

template <std::uint32_t Settings::*field>
inline constexpr KeyKind u32{reader::u32<field>,
                             [](const Settings& config) { return std::to_string(config.*field); }};

template <std::chrono::milliseconds Settings::*field, std::int64_t lowest, std::int64_t highest>
inline constexpr KeyKind milliseconds{
    reader::milliseconds<field, lowest, highest>,
    [](const Settings& config) { return std::to_string((config.*field).count()); }};

template <std::chrono::seconds Settings::*field, std::int64_t lowest, std::int64_t highest>
inline constexpr KeyKind seconds{
    reader::seconds<field, lowest, highest>,
    [](const Settings& config) { return std::to_string((config.*field).count()); }};

template <std::optional<int> Settings::*field, int highest>
inline constexpr KeyKind up_to{reader::up_to<field, highest>, [](const Settings& config) {
                                 const auto& value = config.*field;
                                 return value ? std::to_string(*value) : std::string(UNSET);
                               }};

template <auto field, const auto& table, auto from_value>
inline constexpr KeyKind choice{reader::choice<field, table, from_value>,
                                [](const Settings& config) {
                                  for (const auto& info : table) {
                                    if (from_value(info.value) == config.*field)
                                      return show_text(info.value);
                                  }
                                  return std::string(UNSET);
                                }};

template <std::vector<std::string> Settings::*field>
inline constexpr KeyKind command{
    reader::command<field>, [](const Settings& config) { return show_command(config.*field); }};

template <std::string Settings::*field>
inline constexpr KeyKind language_names{
    reader::language_names<field>, [](const Settings& config) { return show_text(config.*field); }};

}  // namespace key

}  // namespace lumencrop
