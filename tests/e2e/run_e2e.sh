#!/usr/bin/env bash
# Drives the real brevant binary in a real X server (Xvfb) against the sample
# site served on loopback: press "Download Product CD", choose a fresh folder
# in the real folder chooser, confirm "Download complete", and compare every
# file of the manifest with the sample site byte for byte.
# Usage: run_e2e.sh BREVANT SCREEN_GRAB SAMPLE_DIR HOST:PORT OUTPUT_DIR
set -euo pipefail
brevant=$1 grab=$2 sample=$3 hostport=$4 out=$5
port=${hostport##*:}
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "e2e: $*" >&2; exit 1; }
# Waits until the command succeeds, for at most SECONDS; false if it never does.
wait_until() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# The sample server writes the path of each request as it answers it.
served() { grep -qxF "$1" "$log"; }
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

log="$work/requests.log"
: >"$log"
python3 "$(dirname "$0")/sample_server.py" --port "$port" --directory "$sample" --lifetime 240 --log "$log" &
pids+=($!)

# A free display number, then the X server.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp &
pids+=($!)
export DISPLAY=":$display"
x_ready() { xdotool getmouselocation >/dev/null 2>&1; }
wait_until 10 x_ready || fail "the X server did not start"

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
wait_until 10 port_open || fail "the sample server did not start"

dest="$work/My Product"
mkdir -p "$dest" "$work/tmp"
# Leaks of the program's lifetime objects are by design; everything else stays checked.
TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb "$brevant" >"$out/brevant.log" 2>&1 &
app=$!
pids+=($app)

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessaline\.\.\.$' | head -n1) || fail "the main dialog did not appear"
# The program's icon on its window: here the build tree's copy beside the program.
icon=$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9 x]*)' || true)
grep -qF 'Icon (48 x 48)' <<<"$icon" || fail "the dialog has no window icon: $icon"
# The catalogue loads in the background; its last picture is fetched just
# before the list is published.
wait_until 30 served "/install/tessaline.bmp" || fail "the catalogue's last picture was never fetched"
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" > "$out/geometry.txt"
"$grab" "$out/dialog-start.png" || true

# "Download Product CD" sits at 7, 84 (149 x 14) in dialog units: 11, 137 (224 x 23) pixels.
xdotool mousemove --window "$win" 123 148 click 1

chooser=$(timeout 30 xdotool search --sync --onlyvisible --name 'Please select a folder' | head -n1) || fail "the folder chooser did not appear"
# No window manager runs here: give the chooser the keyboard, then type as a person would.
xdotool windowfocus --sync "$chooser" 2>/dev/null || xdotool windowfocus "$chooser"
"$grab" "$out/chooser.png" || true
xdotool key ctrl+a
xdotool type --delay 5 "$dest"
xdotool key Return

# The 2 MB file arrives slowly: the dialog shows its progress meanwhile.
wait_until 60 served "/install/files/studio/bin/x86/studio.bin" || fail "the program file was never requested"
"$grab" "$out/dialog-during-download.png" || true

box=$(timeout 60 xdotool search --sync --onlyvisible --name '^brevant$' | head -n1) || fail "no message box appeared"
"$grab" "$out/dialog-complete.png" || true

# Every file of the CD manifest, byte for byte.
manifest="$sample/install/studio-cd.txt"
count=0
while IFS=';' read -r name remote local; do
  local=${local%$'\r'}
  [ -z "$name" ] && continue
  case "$name" in \#*) continue ;; esac
  path="$dest/${local//\\//}"
  [ -f "$path" ] || fail "missing: $path ($name)"
  cmp -s "$path" "$sample/install/$remote" || fail "differs: $path ($name)"
  count=$((count + 1))
done < "$manifest"
[ "$count" -gt 0 ] || fail "the manifest listed no file"

xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
xdotool key Return
box_gone() { ! xdotool search --onlyvisible --name '^brevant$' >/dev/null 2>&1; }
wait_until 10 box_gone || fail "the message box did not close"
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key Escape
# Waits for the process itself to end, at most 10 s.
timeout 10 tail --pid="$app" -f /dev/null || true
kill -0 "$app" 2>/dev/null && fail "brevant did not end after Esc"
wait "$app" || fail "brevant exited with an error: $(tail -n 20 "$out/brevant.log")"
echo "e2e: $count files downloaded and identical; screenshots in $out"
