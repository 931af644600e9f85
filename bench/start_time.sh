#!/bin/sh
# Times how long each given lumencrop takes to start and end
# (`lumencrop --version`) next to a shell doing nothing (`/bin/sh -c :`):
# the cost of the program's own start, which every key press pays.
#
#   bench/start_time.sh path/to/lumencrop [path/to/another/lumencrop ...]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 LUMENCROP..." >&2; exit 2; }
command -v hyperfine >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null
# The loop's list is read once: each program is replaced by its command.
for program in "$@"; do
  set -- "$@" "$program --version"
  shift
done
hyperfine -N --warmup 50 --runs 500 "/bin/sh -c :" "$@"
