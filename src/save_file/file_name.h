// A saved file's dated name: the local date and time rendered with the
// configured strftime pattern, then "_lumencrop" and the extension of what
// is saved (".png", ".jpg", ".ppm", a recording's ".mp4"), numbered when
// the name is taken.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumencrop {

// Checks that every conversion in `pattern` is one strftime renders. glibc
// prints an unknown conversion such as "%Q" literally and never reports it,
// which would give a garbled name.
Status check_date_format(std::string_view pattern);

// `time` rendered by `pattern`: the date part of a dated name.
Result<std::string> date_text(std::string_view pattern, const std::tm& time);

// The local date and time now rendered by `pattern` ("reading the local
// time" when the clock cannot be read).
Result<std::string> date_now(std::string_view pattern);

// "{date}_lumencrop.{extension}" for 0, "{date}_lumencrop-{n}.{extension}"
// for the n-th name tried after it was taken.
std::string numbered_file_name(std::string_view date, unsigned n, std::string_view extension);

}  // namespace lumencrop
