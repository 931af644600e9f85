#!/bin/sh
# Runs lumencrop under valgrind through a representative set of runs (every
# mode, clipboard only, freeze, a configuration error, a usage error, failed
# selection and query) against stand-in programs, and fails on any memory
# error or definite or indirect leak, or on an unexpected exit status.
#
# usage: run.sh VALGRIND LUMENCROP
#        run.sh --skip REASON     (prints the reason, exits 77: skipped)
set -u

if [ "$1" = --skip ]; then
  echo "skipped: $2"
  exit 77
fi
valgrind=$1
lumencrop=$2
# Each run happens in a directory of its own.
case $lumencrop in /*) ;; *) lumencrop=$PWD/$lumencrop ;; esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumencrop-valgrind.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
bin="$tmp/bin"
home="$tmp/home"
mkdir -p "$bin" "$home/.config/lumencrop" "$tmp/work"

stand_in() {
  printf '#!/bin/sh\nPATH=/usr/bin:/bin\n%s\n' "$2" > "$bin/$1"
  chmod +x "$bin/$1"
}
stand_in grim 'for a; do last=$a; done
if [ "$last" = - ]; then printf "\211PNG fake"; else printf "\211PNG fake" > "$last"; fi'
stand_in slurp 'cat > /dev/null; [ -f "$0.cancel" ] && exit 1; echo "10,20 300x400"'
stand_in wl-copy 'cat > /dev/null'
stand_in notify-send 'exit 0'
stand_in hyprpicker 'exec sleep 60'
stand_in hyprctl 'case $2 in
  monitors) echo "[{\"x\":0,\"y\":0,\"width\":1920,\"height\":1080,\"scale\":1.5,\"activeWorkspace\":{\"id\":1}}]" ;;
  clients) echo "[{\"at\":[10,20],\"size\":[300,400],\"workspace\":{\"id\":1}}]" ;;
  activewindow) echo "{\"at\":[-5,20],\"size\":[3000,400]}" ;;
  activeworkspace) echo "{\"id\":1}" ;;
  *) exit 1 ;;
esac'

failures=0
runs=0
# check EXPECTED-STATUS ARGS...: one run of lumencrop under valgrind.
check() {
  expected=$1; shift
  runs=$((runs + 1))
  log="$tmp/valgrind.$runs.log"
  (cd "$tmp/work" && env -i HOME="$home" PATH="$bin" NO_COLOR=1 \
    "$valgrind" --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --error-exitcode=99 --trace-children=no --log-file="$log" \
      "$lumencrop" "$@" >"$tmp/out" 2>"$tmp/err")
  status=$?
  # Errors and leaks are the "==PID==" lines; "--PID--" lines are valgrind's
  # own notes (such as a system call it does not know, which the program
  # then sees fail and works around).
  if [ "$status" -ne "$expected" ] || grep -q '^==[0-9]*==' "$log"; then
    failures=$((failures + 1))
    echo "FAILED: lumencrop $* exited with $status (expected $expected)"
    cat "$log" "$tmp/err" 2>/dev/null
  else
    echo "ok: lumencrop $*"
  fi
}

shots="$tmp/shots"
check 0 region -o "$shots"
check 0 output -o "$shots" -f output.png
check 0 window -o "$shots" -f window.png
check 0 active-window -o "$shots" -f active-window.png
check 0 active-output -o "$shots" -f active-output.png
check 0 region -c
check 0 region -z -c
check 0 --version
check 2 Region
check 2 region --silent --silent
touch "$bin/slurp.cancel"
check 1 window -z
rm "$bin/slurp.cancel"
check 1 region -o "$tmp/shots/output.png"
printf 'notif_timeout = "5000"\n' > "$home/.config/lumencrop/config.toml"
check 1 region
rm "$home/.config/lumencrop/config.toml"
stand_in hyprctl 'exit 1'
check 1 active-output

echo "$runs runs, $failures failed"
[ "$failures" -eq 0 ]
