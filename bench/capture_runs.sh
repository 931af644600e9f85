#!/bin/sh
# Times whole lumencrop runs against stand-ins that answer at once, next to
# a plain shell script that starts the same programs in the same order with
# the same arguments: the floor any tool driving these programs must pay.
# hyperfine's table first, then the ratios of paired runs (paired_runs.py).
#
#   bench/capture_runs.sh [path/to/lumencrop]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
lumencrop=${1:-"$root/build-release/lumencrop"}
if [ ! -x "$lumencrop" ]; then
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/build-release" --target lumencrop -j"$(nproc)" >/dev/null
fi
command -v hyperfine >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null

dir=$(mktemp -d /tmp/lumencrop-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/data" "$dir/home" "$dir/shots"

cat > "$dir/data/monitors" <<'JSON'
[{"x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,"activeWorkspace":{"id":1}}]
JSON
cat > "$dir/data/clients" <<'JSON'
[{"at":[10,20],"size":[300,400],"workspace":{"id":1}}]
JSON
echo '{"id":1}' > "$dir/data/activeworkspace"
head -c 200000 /dev/urandom > "$dir/data/image.png"

stub() { printf '#!/bin/sh\n%s\n' "$2" > "$dir/bin/$1"; chmod +x "$dir/bin/$1"; }
stub hyprctl "exec /bin/cat \"$dir/data/\$2\""
stub slurp "/bin/cat >/dev/null; echo '10,20 300x400'"
stub grim "exec /bin/cp \"$dir/data/image.png\" \"\$3\""
stub wl-copy "exec /bin/cat >/dev/null"
stub notify-send "exit 0"

# The floor: the same children, same order, same arguments, from a shell.
cat > "$dir/floor-window" <<EOF2
#!/bin/sh
PATH="$dir/bin"
hyprctl -j monitors >/dev/null
hyprctl -j clients >/dev/null
printf '10,20 300x400' | slurp -r >/dev/null
hyprctl -j monitors >/dev/null
/bin/mkdir -p "$dir/shots"
grim -g '10,20 300x400' "$dir/shots/floor.png"
wl-copy --type image/png < "$dir/shots/floor.png"
notify-send Screenshot "Saved to <i>$dir/shots/floor.png</i>" -t 5000 -a lumencrop -i "$dir/shots/floor.png"
EOF2
cat > "$dir/floor-active-output" <<EOF2
#!/bin/sh
PATH="$dir/bin"
hyprctl -j activeworkspace >/dev/null
hyprctl -j monitors >/dev/null
/bin/mkdir -p "$dir/shots"
grim -g '0,0 1920x1080' "$dir/shots/floor.png"
wl-copy --type image/png < "$dir/shots/floor.png"
notify-send Screenshot "Saved to <i>$dir/shots/floor.png</i>" -t 5000 -a lumencrop -i "$dir/shots/floor.png"
EOF2
chmod +x "$dir/floor-window" "$dir/floor-active-output"

# hyperfine itself runs in the stand-ins' environment, so that no wrapper
# process is timed along with lumencrop; the stand-ins come first on PATH.
run="$lumencrop"
env -i HOME="$dir/home" PATH="$dir/bin:/usr/bin:/bin" "$(command -v hyperfine)" -N --warmup 20 --runs 300 --export-markdown "$dir/results.md" \
  -n "lumencrop window" "$run window -o $dir/shots -f shot.png" \
  -n "shell floor (window)" "$dir/floor-window" \
  -n "lumencrop active-output" "$run active-output -o $dir/shots -f shot.png" \
  -n "shell floor (active-output)" "$dir/floor-active-output"
cat "$dir/results.md"

# The same, each lumencrop run next to a run of its floor and the ratio taken
# pair by pair: what to read on a machine whose speed drifts.
for mode in window active-output; do
  env -i HOME="$dir/home" PATH="$dir/bin:/usr/bin:/bin" /usr/bin/python3 "$root/bench/paired_runs.py" 100 \
    "$run $mode -o $dir/shots -f shot.png" "$dir/floor-$mode"
done
