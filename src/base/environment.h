// A snapshot of environment variables, passed to the functions that read
// them so that tests can hand in any environment they like.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumencrop {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> vars)
      : vars_(std::move(vars)) {}

  // The process's own environment (environ) at the time of the call.
  static Environment current();

  // The raw bytes of `name`, or nothing when it is not set.
  std::optional<std::string> get(std::string_view name) const;
  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace lumencrop
