#!/bin/sh
# Stages `cmake --install` under a scratch DESTDIR with the prefix /usr and
# checks the tree: every file in its conventional place, the same bytes as
# its source, a binary that runs, and nothing installed besides.
#
# Arguments: cmake, build dir, scratch dir, source dir, version, whether the
# manual pages are built (yes/no), then the install dirs for binaries,
# manual pages, data and documentation (relative to the prefix), and the
# Wayland capture module's path relative to the prefix ("-" where the build
# has none).
set -eu

cmake=$1 build=$2 scratch=$3 source=$4 version=$5 expect_man=$6
bindir=$7 mandir=$8 datadir=$9
shift 9
docdir=$1 capture_module=$2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
DESTDIR=$scratch "$cmake" --install "$build" --prefix /usr >"$scratch.log" 2>&1 || {
  cat "$scratch.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
}
root=$scratch/usr

# Installed path (relative to the prefix), then its source ("-" when the
# content is checked otherwise).
expected="$bindir/lumencrop -
$datadir/bash-completion/completions/lumencrop $source/completions/lumencrop.bash
$datadir/zsh/site-functions/_lumencrop $source/completions/_lumencrop
$datadir/fish/vendor_completions.d/lumencrop.fish $source/completions/lumencrop.fish
$docdir/config.toml.example $source/doc/config.toml.example"
if [ "$capture_module" != - ]; then
  expected="$expected
$capture_module $build/lumencrop-wayland-capture.so"
fi
if [ "$expect_man" = yes ]; then
  expected="$expected
$mandir/man1/lumencrop.1 $build/lumencrop.1
$mandir/man5/lumencrop.5 $build/lumencrop.5"
fi

echo "$expected" | while read -r path origin; do
  if [ ! -f "$root/$path" ]; then
    echo "FAIL: $path is not installed" >&2
  elif [ "$origin" != - ] && ! cmp -s "$origin" "$root/$path"; then
    echo "FAIL: $path differs from $origin" >&2
  fi
done 2>&1 | grep . >&2 && failures=$((failures + 1))

if [ -x "$root/$bindir/lumencrop" ]; then
  got=$("$root/$bindir/lumencrop" --version 2>&1) || fail "the installed binary failed: $got"
  [ "$got" = "lumencrop $version" ] || fail "the installed binary printed '$got'"
else
  fail "$bindir/lumencrop is not executable"
fi

# Nothing but the expected files.
want=$(echo "$expected" | cut -d' ' -f1 | sed 's|^|usr/|' | sort)
have=$(cd "$scratch" && find . ! -type d | sed 's|^\./||' | sort)
if [ "$want" != "$have" ]; then
  fail "the installed files differ from the expected list"
  echo "expected:" >&2
  echo "$want" >&2
  echo "installed:" >&2
  echo "$have" >&2
fi

if [ "$expect_man" = no ] && [ -d "$root/$mandir" ]; then
  fail "manual pages were installed although none were built"
fi

rm -rf "$scratch" "$scratch.log"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree OK"
