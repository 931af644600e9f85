// Who writes a PNG shot: grim, or lumencrop from the raw pixels grim hands
// it, and what each choice is called in the configuration and on the
// command line.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/named_values.h"

namespace lumencrop {

enum class PngEncoderChoice { grim, lumencrop };

struct PngEncoderInfo {
  PngEncoderChoice choice;
  std::string_view value;  // as typed
};

inline constexpr std::array<PngEncoderInfo, 2> PNG_ENCODERS{{
    {PngEncoderChoice::grim, "grim"},
    {PngEncoderChoice::lumencrop, "lumencrop"},
}};

// The choice typed as exactly `value`.
constexpr std::optional<PngEncoderChoice> png_encoder_from_value(std::string_view value) {
  return named<&PngEncoderInfo::choice>(PNG_ENCODERS, value);
}

}  // namespace lumencrop
