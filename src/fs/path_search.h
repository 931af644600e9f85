// Finding a program by name on PATH.
#pragma once

#include <string_view>

#include "environment.h"

namespace lumencrop {

// Whether `name` names an existing file (of any kind, executable or not) in
// some entry of env's PATH; an empty entry is the current directory.
bool exists_on_path(std::string_view name, const Environment& env);

}  // namespace lumencrop
