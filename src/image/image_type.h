// The image formats a shot can be stored in, and what each is called where:
// on the command line, in grim's arguments, in a file name, on the clipboard.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumencrop {

enum class ImageType { png, jpeg, ppm };

struct ImageTypeInfo {
  ImageType type;
  std::string_view value;      // as typed, and as grim's -t takes it
  std::string_view extension;  // of a dated file name
  std::string_view mime_type;  // offered on the clipboard
};

inline constexpr std::array<ImageTypeInfo, 3> IMAGE_TYPES{{
    {ImageType::png, "png", "png", "image/png"},
    {ImageType::jpeg, "jpeg", "jpg", "image/jpeg"},
    {ImageType::ppm, "ppm", "ppm", "image/x-portable-pixmap"},
}};

const ImageTypeInfo& image_type_info(ImageType type);

// The type typed as exactly `value`.
std::optional<ImageType> image_type_from_value(std::string_view value);

}  // namespace lumencrop
