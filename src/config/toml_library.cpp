// The TOML reader's implementation, compiled into the program by
// LUMENCROP_STATIC_RUNTIME builds the way its shared library is built: once,
// in a translation unit of its own, rather than inline in every user.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
