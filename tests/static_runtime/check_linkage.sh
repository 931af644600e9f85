#!/bin/sh
# Checks the shared libraries the built program asks the dynamic linker for.
# A static-runtime build must ask for neither the C++ runtime, nor libgcc's
# unwinder, nor the TOML reader: one copy of the runtime in the process is
# what lets the reader's exceptions reach the program. Any other build keeps
# the distribution's shared libraries.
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
  expected="libstdc++.so.6
libtomlplusplus.so.3"
fi
if [ "$shared" != "$expected" ]; then
  printf "FAIL: %s asks for\\n%s\\nof libstdc++, libgcc_s and toml++ it should ask for:\\n%s\\n" \
    "$program" "$needed" "${expected:-none of them}" >&2
  exit 1
fi
