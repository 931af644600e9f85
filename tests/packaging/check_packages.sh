#!/bin/sh
# Runs scripts/package and checks what it made in dist/: the source archive
# holds exactly the committed files; the Arch recipe's .SRCINFO is current;
# each package holds the binary, both manual pages, the three completions,
# the example configuration and the license at its distribution's paths,
# with the declared dependencies; lintian reports no error and no warning
# that is not overridden; the .deb installs with apt-get, and the installed
# program answers --version, man finds both pages and bash completes the
# modes. The package is purged again unless it was installed before.
#
# Needs root (apt-get, and a user for makepkg); installs what it needs.
# --no-build checks the dist/ that an earlier scripts/package left.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$root/dist
build_user=${BUILD_USER:-lumencrop-build}

[ "$(id -u)" -eq 0 ] || {
  echo "check_packages.sh: run as root (it installs the package)" >&2
  exit 2
}
"$root/scripts/deps" packaging
[ "${1:-}" = --no-build ] || "$root/scripts/package"

version=$(sed -n 's/^project(lumencrop VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumencrop-package-check.XXXXXX")
chmod 755 "$scratch"
installed_before=no
dpkg-query -W -f='${Status}' lumencrop 2>/dev/null | grep -q "install ok installed" &&
  installed_before=yes
cleanup() {
  rm -rf "$scratch"
  if [ "$installed_before" = no ]; then
    apt-get purge -y -qq lumencrop >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

passed=0
failed=0
check() { # NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3" >&2
  fi
}

# The source archive: the committed tree under one top directory.
archive=$dist/lumencrop-$version.tar.gz
check "source archive holds the committed files" \
  "$(git -C "$root" ls-tree -r --name-only HEAD | sed "s|^|lumencrop-$version/|" | sort)" \
  "$(tar -tzf "$archive" | grep -v '/$' | sort)"

# The recipe's .SRCINFO is what makepkg makes of the recipe.
mkdir "$scratch/srcinfo"
cp "$root/packaging/arch/PKGBUILD" "$scratch/srcinfo/"
chown -R "$build_user:" "$scratch/srcinfo"
check "packaging/arch/.SRCINFO is current (makepkg --printsrcinfo)" \
  "$(cd "$scratch/srcinfo" && runuser -u "$build_user" -- makepkg --printsrcinfo)" \
  "$(cat "$root/packaging/arch/.SRCINFO")"
check "dist/arch/PKGBUILD carries the archive's checksum" \
  "sha256sums=('$(sha256sum "$archive" | cut -d' ' -f1)')" \
  "$(grep '^sha256sums=' "$dist/arch/PKGBUILD")"

# The Arch package, at Arch's paths (manual pages compressed by makepkg).
pkg=$(ls "$dist"/lumencrop-"$version"-*-x86_64.pkg.tar.*)
check "arch package contents" \
  "usr/bin/lumencrop
usr/share/bash-completion/completions/lumencrop
usr/share/doc/lumencrop/config.toml.example
usr/share/fish/vendor_completions.d/lumencrop.fish
usr/share/licenses/lumencrop/LICENSE
usr/share/man/man1/lumencrop.1.gz
usr/share/man/man5/lumencrop.5.gz
usr/share/zsh/site-functions/_lumencrop" \
  "$(bsdtar -tf "$pkg" | grep -v -e '/$' -e '^\.' | sort)"
check "arch package dependencies" \
  "depend = gcc-libs
depend = glibc
depend = grim
depend = slurp
depend = wayland
depend = wl-clipboard
depend = zlib
optdepend = hyprpicker: freeze the screen while selecting (--freeze)
optdepend = libnotify: a notification after each screenshot
optdepend = xdg-utils: the notification buttons (notification_actions)
optdepend = dbus: show in folder in the running file manager (notification_actions)
optdepend = tesseract: the text in a shot (--ocr), with a tesseract-data-* language
optdepend = zbar: the QR codes and barcodes in a shot (--qr)
optdepend = wf-recorder: screen recordings (--record)
optdepend = ffmpeg: a whole file from a recorder that does not end on a still screen (--record)" \
  "$(bsdtar -xOf "$pkg" .PKGINFO | grep -e '^depend = ' -e '^optdepend = ')"
mkdir "$scratch/arch"
bsdtar -xf "$pkg" -C "$scratch/arch"
check "arch package's binary runs" "lumencrop $version" \
  "$("$scratch/arch/usr/bin/lumencrop" --version 2>&1)"
for f in completions/lumencrop.bash:usr/share/bash-completion/completions/lumencrop \
  completions/_lumencrop:usr/share/zsh/site-functions/_lumencrop \
  completions/lumencrop.fish:usr/share/fish/vendor_completions.d/lumencrop.fish \
  doc/config.toml.example:usr/share/doc/lumencrop/config.toml.example \
  LICENSE:usr/share/licenses/lumencrop/LICENSE; do
  check "arch package's ${f#*:} is ${f%%:*}" same \
    "$(cmp -s "$root/${f%%:*}" "$scratch/arch/${f#*:}" && echo same || echo differs)"
done

# The Debian package, at Debian's paths (dh_lintian installs the overrides;
# dh_compress compresses documentation past 4 KiB, the example included).
deb=$(ls "$dist"/lumencrop_"$version"-*_*.deb)
check "debian package contents" \
  "./usr/bin/lumencrop
./usr/share/bash-completion/completions/lumencrop
./usr/share/doc/lumencrop/README.md.gz
./usr/share/doc/lumencrop/changelog.Debian.gz
./usr/share/doc/lumencrop/changelog.gz
./usr/share/doc/lumencrop/config.toml.example.gz
./usr/share/doc/lumencrop/copyright
./usr/share/fish/vendor_completions.d/lumencrop.fish
./usr/share/lintian/overrides/lumencrop
./usr/share/man/man1/lumencrop.1.gz
./usr/share/man/man5/lumencrop.5.gz
./usr/share/zsh/vendor-completions/_lumencrop" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
# The shared libraries' minimum versions come from their symbol files.
check "debian package relations" \
  "Depends: grim, slurp, wl-clipboard, libc6, libgcc-s1, libstdc++6, zlib1g
Recommends: hyprland, libnotify-bin
Suggests: dbus-bin, ffmpeg, hyprpicker, tesseract-ocr, wf-recorder, xdg-utils, zbar-tools" \
  "$(dpkg-deb -f "$deb" Depends Recommends Suggests | sed 's/ ([^)]*)//g')"

# lintian: no error and no warning but those overridden with a reason
# (shown as O:). It runs unprivileged, as it asks to.
if runuser -u "$build_user" -- lintian --fail-on none --display-info --show-overrides \
  "$(ls "$dist"/lumencrop_"$version"-*.changes)" >"$scratch/lintian" 2>&1; then
  check "lintian reports no error or warning" "" "$(grep -E '^[EW]: ' "$scratch/lintian" || true)"
else
  check "lintian runs" ran "failed: $(cat "$scratch/lintian")"
fi
sed 's/^/lintian: /' "$scratch/lintian"

# Installed with apt-get, as a user would.
if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$scratch/apt" 2>&1; then
  check "installed lumencrop --version" "lumencrop $version" "$(lumencrop --version 2>&1)"
  check "man finds lumencrop(1) and lumencrop(5)" \
    "/usr/share/man/man1/lumencrop.1.gz
/usr/share/man/man5/lumencrop.5.gz" \
    "$(man -w 1 lumencrop 2>&1; man -w 5 lumencrop 2>&1)"
  # bash-completion loads the completion by the command's name on first use.
  check "bash completes the modes starting with 'a'" "active-window active-output all-outputs" \
    "$(bash -c '. /usr/share/bash-completion/bash_completion
      _completion_loader lumencrop
      func=$(complete -p lumencrop | sed "s/.*-F \([^ ]*\) .*/\1/")
      COMP_WORDS=(lumencrop a) COMP_CWORD=1 COMP_LINE="lumencrop a" COMP_POINT=11
      "$func" lumencrop a lumencrop
      echo "${COMPREPLY[*]}"' 2>&1)"
else
  cat "$scratch/apt" >&2
  check "apt-get install ./$(basename "$deb")" installed "failed"
fi

echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
