// Who takes the picture: grim, or lumencrop itself as a client of the
// compositor's capture protocols, and what each choice is called in the
// configuration and on the command line.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/named_values.h"

namespace lumencrop {

enum class CaptureChoice { grim, lumencrop };

struct CaptureInfo {
  CaptureChoice choice;
  std::string_view value;  // as typed
};

inline constexpr std::array<CaptureInfo, 2> CAPTURE_BACKENDS{{
    {CaptureChoice::grim, "grim"},
    {CaptureChoice::lumencrop, "lumencrop"},
}};

// The choice typed as exactly `value`.
constexpr std::optional<CaptureChoice> capture_from_value(std::string_view value) {
  return named<&CaptureInfo::choice>(CAPTURE_BACKENDS, value);
}

}  // namespace lumencrop
