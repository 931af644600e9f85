// Image formats.
#include "image/image_type.h"

namespace lumencrop {

const ImageTypeInfo& image_type_info(ImageType type) {
  for (const auto& info : IMAGE_TYPES) {
    if (info.type == type) return info;
  }
  return IMAGE_TYPES.front();
}

std::optional<ImageType> image_type_from_value(std::string_view value) {
  for (const auto& info : IMAGE_TYPES) {
    if (info.value == value) return info.type;
  }
  return std::nullopt;
}

}  // namespace lumencrop
