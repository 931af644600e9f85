// The one assertion of the fuzz targets: a property that fails is a finding,
// reported with what was expected and then ended with a trap so libFuzzer
// keeps the input that caused it.
#pragma once

#include <cstdio>
#include <string_view>

namespace lumencrop::fuzz {

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  __builtin_trap();
}

// The fuzzer's bytes as text.
inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace lumencrop::fuzz

#define FUZZ_REQUIRE(condition) \
  ((condition) ? (void)0 : ::lumencrop::fuzz::property_failed(#condition, __FILE__, __LINE__))
