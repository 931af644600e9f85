#!/bin/sh
# Follows the README's install commands as a newcomer on a fresh Debian 12
# would: in a minimal bookworm tree made with mmdebstrap, as a user with
# sudo, in a copy of the source tree, it runs every command of the README's
# "Installing" section exactly as written, then runs `lumencrop --version`
# and `man lumencrop` from what they installed, and asks fish, after the
# README's line for it, what it completes for lumencrop.
#
# Usage: check_readme_install.sh SOURCE_DIR VERSION
#
# Exit status: 0 when every step passed; 1 when one failed (the README's
# commands do not work); 77 when the check cannot run here (not root, no
# mmdebstrap, the Debian archive unreachable), which
# LUMENCROP_README_INSTALL_REQUIRED=1 turns into a failure.
set -eu

source=$1 version=$2
mirror=${LUMENCROP_DEBIAN_MIRROR:-http://deb.debian.org/debian}
say() { echo "[README install check] $*" >&2; }
skip() {
  say "SKIPPED: $*"
  [ "${LUMENCROP_README_INSTALL_REQUIRED:-0}" = 1 ] && exit 1
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "making the Debian 12 tree with mmdebstrap needs root"
command -v mmdebstrap >/dev/null 2>&1 || skip "mmdebstrap is missing (scripts/deps test installs it)"

# The commands: every line of the sh blocks between the "## Installing"
# heading and the next heading of that level, as they stand.
readme=$source/README.md
commands=$(awk '
  /^## / { inside = ($0 ~ /^## Installing/) }
  inside && /^```/ { block = !block && ($0 == "```sh"); next }
  inside && block { print }
' "$readme")
[ -n "$commands" ] || { say "FAIL: no sh block under the README's \"## Installing\""; exit 1; }
say "the README's commands:"
printf '%s\n' "$commands" | sed 's/^/    /' >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/lumencrop-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
# The source as a user's checkout has it: the tracked files in a git
# checkout, else everything but build trees.
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached | xargs -0 tar -cf - 2>/dev/null) |
    tar -xf - -C "$work/source"
else
  tar -C "$source" --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$work/source"
fi
printf '%s\n' "$commands" >"$work/readme-commands.sh"

# As the newcomer: in the checkout, the README's commands, stopping at the
# first that fails; then what they installed.
cat >"$work/newcomer.sh" <<'EOF'
set -eu
cd ~/lumencrop
echo "== the README's commands"
set -x
. ~/readme-commands.sh
set +x
echo "== lumencrop --version"
out=$(lumencrop --version)
echo "$out"
[ "$out" = "lumencrop $1" ] || { echo "FAIL: lumencrop --version printed '$out'"; exit 1; }
echo "== man lumencrop"
page=$(MANPAGER=cat MANWIDTH=80 man lumencrop 2>&1) || { echo "FAIL: man lumencrop: $page"; exit 1; }
echo "$page" | head -n 8
echo "$page" | grep -q "lumencrop - take a screenshot" ||
  { echo "FAIL: man lumencrop shows no lumencrop(1)"; exit 1; }
echo "== fish completes lumencrop --check-c"
# The README's fish line: the one line of its fish block.
offered=$(fish -c "$(sed -n '/^```fish$/{n;p;q}' ~/lumencrop/README.md)
complete -C 'lumencrop --check-c'")
echo "$offered"
case $offered in
  --check-config*) ;;
  *) echo "FAIL: fish offers no --check-config"; exit 1 ;;
esac
EOF

started=$(date +%s)
say "making a fresh Debian 12 tree from $mirror and following the commands in it"
# A newcomer's machine has sudo, the manual and a shell beside the minimal
# system, and an environment of its own: nothing of the test run's (its
# compiler launcher, for one) reaches it.
# apt-get's question is answered yes, as the user would. fish is
# there only to ask it about the completion.
status=0
mmdebstrap --variant=minbase --include=sudo,man-db,ca-certificates,fish \
  --aptopt='Acquire::Retries "3"' \
  --customize-hook='echo "APT::Get::Assume-Yes \"true\";" > "$1"/etc/apt/apt.conf.d/90yes' \
  --customize-hook='chroot "$1" useradd -m -s /bin/sh newcomer' \
  --customize-hook='echo "newcomer ALL=(ALL) NOPASSWD: ALL" > "$1"/etc/sudoers.d/newcomer' \
  --customize-hook="cp -a '$work/source' \"\$1\"/home/newcomer/lumencrop" \
  --customize-hook="cp '$work/readme-commands.sh' '$work/newcomer.sh' \"\$1\"/home/newcomer/" \
  --customize-hook='chroot "$1" chown -R newcomer: /home/newcomer' \
  --customize-hook="chroot \"\$1\" runuser -u newcomer -- env -i HOME=/home/newcomer \
      USER=newcomer LOGNAME=newcomer SHELL=/bin/sh \
      PATH=/usr/local/bin:/usr/bin:/bin sh /home/newcomer/newcomer.sh '$version' \
      > '$work/newcomer.log' 2>&1" \
  bookworm "$work/tree" "$mirror" >"$work/mmdebstrap.log" 2>&1 </dev/null || status=$?
elapsed=$(($(date +%s) - started))
if [ "$status" -ne 0 ] && [ -s "$work/newcomer.log" ]; then
  cat "$work/newcomer.log" >&2
elif [ -s "$work/newcomer.log" ]; then
  # apt-get's and the compiler's lines only when something failed.
  sed -n -e '/^== /p' -e '/^+ /p' -e '/^+ set +x$/,$p' "$work/newcomer.log" | uniq >&2
fi
if [ "$status" -ne 0 ]; then
  if [ ! -s "$work/newcomer.log" ]; then
    tail -n 20 "$work/mmdebstrap.log" >&2
    if grep -qE "Could not resolve|Failed to fetch|Connection failed|Unable to connect|Temporary failure" \
        "$work/mmdebstrap.log"; then
      skip "the Debian archive $mirror is unreachable"
    fi
  fi
  say "FAIL: the README's install commands did not work on a fresh Debian 12 (after $elapsed s)"
  exit 1
fi
say "passed in $elapsed s"
