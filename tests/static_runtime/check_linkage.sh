#!/bin/sh
# Checks the shared libraries the built program asks the dynamic linker for.
# No build asks for the TOML reader, which is compiled in. A static-runtime
# build asks for neither the C++ runtime nor libgcc's unwinder; any other
# build keeps the distribution's C++ runtime.
#
# Arguments: the program, then ON or OFF (LUMENCROP_STATIC_RUNTIME).
set -eu
program=$1 static=$2

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort)
if [ "$static" = ON ]; then
  shared=$(echo "$needed" | grep -E '^lib(stdc\+\+|gcc_s|tomlplusplus)\.so' || true)
  expected=
else
  shared=$(echo "$needed" | grep -E '^lib(stdc\+\+|tomlplusplus)\.so' || true)
  expected="libstdc++.so.6"
fi
if [ "$shared" != "$expected" ]; then
  printf "FAIL: %s asks for\\n%s\\nof libstdc++, libgcc_s and toml++ it should ask for:\\n%s\\n" \
    "$program" "$needed" "${expected:-none of them}" >&2
  exit 1
fi
