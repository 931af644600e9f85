// Image formats.
#include "image/image_type.h"

#include "base/named_values.h"

namespace lumencrop {

// Finds the row by its `type` field, so every ImageType needs one in IMAGE_TYPES.
const ImageTypeInfo& image_type_info(ImageType type) {
  return entry_of<&ImageTypeInfo::type>(IMAGE_TYPES, type);
}

// "jpeg" matches; "jpg", only an extension, does not.
std::optional<ImageType> image_type_from_value(std::string_view value) {
  return named<&ImageTypeInfo::type>(IMAGE_TYPES, value);
}

}  // namespace lumencrop
