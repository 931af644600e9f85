// The TOML reader's implementation, compiled into the program the way its
// shared library is built: once, in a translation unit of its own, rather
// than inline in every user.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
