#!/bin/sh
# Times `lumencrop region --freeze` from its start to the start of the
# selection, against stand-ins that answer at once: slurp cancels as soon
# as it starts, so a run ends right after the selection would have begun.
# Side by side: the wait for hyprpicker's overlay when the compositor lists
# it at once and when it lists it on the third look, and the fixed 200 ms
# pause a compositor without a layers answer gets. A second binary (an
# earlier build, say) is timed with the overlay listed at once and on the
# third look too, and the two are run in pairs for the ratio of their wall
# and processor times.
#
#   bench/freeze_wait.sh [path/to/lumencrop [path/to/other/lumencrop]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
lumencrop=${1:-"$root/build-release/lumencrop"}
other=${2:-}
if [ ! -x "$lumencrop" ]; then
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/build-release" --target lumencrop -j"$(nproc)" >/dev/null
fi
command -v hyperfine >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null

dir=$(mktemp -d /tmp/lumencrop-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/runtime"
cat > "$dir/listed" <<'JSON'
{"DP-1": {"levels": {"0": [], "1": [], "2": [], "3": [{"namespace": "hyprpicker"}]}},
 "DP-2": {"levels": {"0": [], "1": [], "2": [], "3": [{"namespace": "hyprpicker"}]}}}
JSON
cat > "$dir/not-yet" <<'JSON'
{"DP-1": {"levels": {"0": [], "1": [], "2": [], "3": []}},
 "DP-2": {"levels": {"0": [], "1": [], "2": [], "3": []}}}
JSON

# One set of stand-ins per compositor behaviour; $1 is what hyprctl does.
stand_ins() {
  bin="$dir/$1"
  mkdir -p "$bin"
  printf '#!/bin/sh\n%s\n' "$2" > "$bin/hyprctl"
  printf '#!/bin/sh\nexec /bin/sleep 60\n' > "$bin/hyprpicker"
  printf '#!/bin/sh\nexit 1\n' > "$bin/slurp"
  for tool in grim wl-copy; do printf '#!/bin/sh\nexit 0\n' > "$bin/$tool"; done
  chmod +x "$bin"/*
}
stand_ins at-once "exec /bin/cat '$dir/listed'"
# The third look of a run lists the overlay; the count starts again when a
# run's hyprpicker is gone.
stand_ins third-look "c='$dir/looks'; n=\$(/bin/cat \"\$c\" 2>/dev/null || echo 0)
if [ \"\$n\" -ge 2 ]; then /bin/rm -f \"\$c\"; exec /bin/cat '$dir/listed'; fi
echo \$((n + 1)) > \"\$c\"; exec /bin/cat '$dir/not-yet'"
stand_ins no-answer "exit 1"

bench() {
  env -i HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PATH="$dir/$1:/usr/bin:/bin" \
    "$(command -v hyperfine)" -N -i --warmup 5 --runs 40 --export-markdown "$dir/$1.md" \
    -n "$2" "$3 region --freeze -c -s" >/dev/null
  tail -n 1 "$dir/$1.md"
}
echo "| Command | Mean [ms] | Min [ms] | Max [ms] | Relative |"
echo "|:---|---:|---:|---:|---:|"
bench at-once "overlay listed at once" "$lumencrop"
bench third-look "overlay listed on the third look" "$lumencrop"
bench no-answer "no layers answer: fixed pause" "$lumencrop"
if [ -n "$other" ]; then
  rm -f "$dir/at-once.md" "$dir/third-look.md"
  bench at-once "$other, overlay listed at once" "$other"
  bench third-look "$other, overlay listed on the third look" "$other"
  # Wall and processor time of the two binaries in pairs, with the overlay
  # on the third look: three layer queries and the waits between them.
  echo
  echo "third look, $lumencrop / $other:"
  env -i HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PATH="$dir/third-look:/usr/bin:/bin" \
    /usr/bin/python3 "$root/bench/paired_runs.py" -i 60 \
    "$lumencrop region --freeze -c -s" "$other region --freeze -c -s"
fi
