// Tables that name an enum's values: an array of entries, each with its
// name as typed (`value`) and the enum value in a member of its own. The
// modes, the image types and the PNG encoder choices are such tables; their
// names are listed, and looked up, here only.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lumencrop {

// The names of `table`, in its order.
template <typename Table>
std::vector<std::string_view> values_of(const Table& table) {
  std::vector<std::string_view> values;
  values.reserve(table.size());
  for (const auto& entry : table) values.push_back(entry.value);
  return values;
}

// The enum value (the member `id` of an entry) named exactly `value`: no
// aliases, no case folding.
template <auto id, typename Table>
constexpr auto named(const Table& table, std::string_view value)
    -> std::optional<std::remove_cvref_t<decltype(table[0].*id)>> {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.*id;
  }
  return std::nullopt;
}

// The entry of `table` whose member `id` is `wanted`; the first entry for a
// value the table lacks.
template <auto id, typename Table, typename Id>
constexpr const auto& entry_of(const Table& table, Id wanted) {
  for (const auto& entry : table) {
    if (entry.*id == wanted) return entry;
  }
  return table.front();
}

}  // namespace lumencrop
