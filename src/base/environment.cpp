// Environment snapshots.
#include "base/environment.h"

#include <cstring>

// Copies the process environment into a map once, so lookups read that copy and miss any later
// change to environ.
extern char** environ;

namespace lumencrop {

Environment Environment::current() {
  std::map<std::string, std::string, std::less<>> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    // Only the first "=" splits an entry: "A=b=c" gives the name "A" and the value "b=c".
    const char* eq = std::strchr(*entry, '=');
    if (eq == nullptr) continue;
    // The first definition wins, as getenv would see it.
    vars.emplace(std::string(*entry, static_cast<std::size_t>(eq - *entry)), std::string(eq + 1));
  }
  return Environment(std::move(vars));
}

std::optional<std::string> Environment::get(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace lumencrop
