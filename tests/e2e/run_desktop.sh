#!/usr/bin/env bash
# The real program through the desktop's other doors, one case a run, each in
# a real X server (Xvfb) against the sample site on a loopback port of its own:
#   atspi     a whole job through AT-SPI actions and editable text alone, on a
#             private session bus with the accessibility bus
#   keyboard  a whole job with keys alone; WM_CLASS matches the desktop entry
#   palette   the status line's contrast on the grey under the default palette
#             and under KDE's dark colour scheme
#   hidpi     at QT_SCALE_FACTOR=2 the dialog is twice as large, texts fit
#             (the buttons', and the status line's during a job)
#   portal    the folder comes from the desktop portal's FileChooser (a mock
#             on a private session bus) in directory mode
#   startup   no display; a malformed server setting told in a box
# Usage: run_desktop.sh CASE BREVANT SCREEN_GRAB SAMPLE_DIR DESKTOP_FILE OUTPUT_DIR
set -euo pipefail
case_name=$1 brevant=$2 grab=$3 sample=$4 desktop_file=$5 out=$6
here=$(cd "$(dirname "$0")" && pwd)
# The cases that talk D-Bus run on a session bus of their own.
case "$case_name" in
  atspi | portal)
    [ -n "${E2E_PRIVATE_BUS:-}" ] || exec env E2E_PRIVATE_BUS=1 dbus-run-session -- "$0" "$@" ;;
esac
e2e_name="desktop e2e ($case_name)"
e2e_on_fail() {
  [ -f "$work/brevant.log" ] && tail -n 20 "$work/brevant.log" >&2
  [ -f "$work/mock.log" ] && tail -n 20 "$work/mock.log" >&2
  return 0
}
. "$here/common.sh"
out="$out/$case_name"
rm -rf "$out"
mkdir -p "$out" "$work/tmp"
unset BREVANT_SERVER QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR QT_LINUX_ACCESSIBILITY_ALWAYS_ON
# The screen grabs too look at the X server, whatever platform the tests around use.
export QT_QPA_PLATFORM=xcb
# Debian's own Python, whose AT-SPI and D-Bus bindings the cases use.
python=/usr/bin/python3

dest="$work/Files for me"
mkdir -p "$dest"

# Starts the program on the sample site with extra environment (NAME=VALUE ...).
start_brevant() {
  env "$@" TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
    "$brevant" --server "$server" >"$work/brevant.log" 2>&1 &
  app=$!
  pids+=($app)
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tessaline\.\.\.$' | head -n1) ||
    fail "the main dialog did not appear"
  # Pressed before the catalogue is in, the buttons only say it is loading.
  wait_until 30 served "/install/tessaline.bmp" || fail "the catalogue's last picture was never fetched"
}

# Every file of the CD manifest is in $dest, byte for byte.
check_files() {
  local count=0 name remote local rest
  # Fields after the third (a digest) are not part of the path.
  while IFS=';' read -r name remote local rest; do
    local=${local%$'\r'}
    [ -z "$name" ] && continue
    case "$name" in \#*) continue ;; esac
    cmp -s "$dest/${local//\\//}" "$sample/install/$remote" || fail "missing or different: $local"
    count=$((count + 1))
  done <"$sample/install/studio-cd.txt"
  [ "$count" -gt 0 ] || fail "the manifest listed no file"
  echo "$count files downloaded and identical"
}

box_shown() { xdotool search --onlyvisible --name '^brevant$' >/dev/null 2>&1; }
box_gone() { ! box_shown; }

# Ends the program as the session does, and checks it ended well.
end_brevant() {
  signal_and_wait TERM "$app"
  [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM: $(tail -n 5 "$work/brevant.log")"
}

case_atspi() {
  # The session bus starts the accessibility bus (at-spi-bus-launcher) when first asked.
  a11y_bus() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; }
  wait_until 20 a11y_bus || fail "the accessibility bus did not start"
  start_brevant QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  timeout 150 "$python" "$here/atspi_job.py" "$dest" "$out" || fail "the job through AT-SPI failed"
  check_files
  end_brevant
  cat "$out/main-window.txt" "$out/closing-box.txt"
}

case_keyboard() {
  start_brevant
  # The desktop entry names the window's class, so a dock groups them.
  local class wm_class
  class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
  wm_class=$(xprop -id "$win" WM_CLASS)
  echo "$wm_class; StartupWMClass=$class"
  [ -n "$class" ] || fail "the desktop entry has no StartupWMClass"
  grep -qF "\"$class\"" <<<"${wm_class#*=}" || fail "WM_CLASS ($wm_class) does not hold StartupWMClass $class"
  # No window manager gives the window the keyboard, so the test does; the rest is keys.
  focus_window "$win"
  # The first tab stop has the focus; Tab goes round both buttons.
  xdotool key Tab Tab Return
  chooser=$(timeout 30 xdotool search --sync --onlyvisible --name 'Please select a folder' | head -n1) ||
    fail "Return on the focused button did not open the folder chooser"
  answer_chooser "$chooser" "$dest"
  wait_until 90 box_shown || fail "no closing box"
  focus_window "$(xdotool search --onlyvisible --name '^brevant$' | head -n1)"
  xdotool key Return
  wait_until 10 box_gone || fail "Return did not close the box"
  check_files
  # The focus came back to the button: Return presses it again; Escape closes the chooser, then the dialog.
  focus_window "$win"
  xdotool key Return
  chooser=$(timeout 30 xdotool search --sync --onlyvisible --name 'Please select a folder' | head -n1) ||
    fail "after the job Return pressed no button"
  focus_window "$chooser"
  xdotool key Escape
  chooser_gone() { ! xdotool search --onlyvisible --name 'Please select a folder' >/dev/null 2>&1; }
  wait_until 10 chooser_gone || fail "Escape did not close the chooser"
  focus_window "$win"
  xdotool key Escape
  timeout 10 tail --pid="$app" -f /dev/null || fail "Escape did not end the program"
  wait "$app" || fail "brevant exited with an error after Escape"
}

case_palette() {
  # KDE's dark colour scheme, read by Qt's own KDE theme from a private config folder.
  mkdir -p "$XDG_CONFIG_HOME"
  cat >"$XDG_CONFIG_HOME/kdeglobals" <<'EOF'
[General]
ColorScheme=BreezeDark

[Colors:Window]
BackgroundNormal=32,35,38
ForegroundNormal=252,252,252

[Colors:View]
BackgroundNormal=27,30,32
ForegroundNormal=252,252,252

[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
EOF
  local theme
  for theme in default dark; do
    if [ "$theme" = dark ]; then
      start_brevant QT_QPA_PLATFORMTHEME=kde KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_CURRENT_DESKTOP=KDE
    else
      start_brevant
    fi
    grab_status_line "$theme"
    end_brevant
  done
}

# Runs a CD job through the chooser and grabs the screen (NAME.png) while
# the slow file keeps the status line up; checks the status line's contrast
# and, at SCALE (1 unless given), that its text fits its control.
grab_status_line() {
  local name=$1 scale=${2:-1} chooser
  rm -rf "$dest"/*
  focus_window "$win"
  xdotool key Return
  chooser=$(timeout 30 xdotool search --sync --onlyvisible --name 'Please select a folder' | head -n1) ||
    fail "no folder chooser"
  answer_chooser "$chooser" "$dest"
  # The 2 MB file arrives over about two seconds: the status line is up meanwhile.
  wait_until 60 served "/install/files/studio/data/textures.pak" || fail "the slow file was never asked for"
  local x y ratio
  read -r x y < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
  # The status line sits at 10, 116 (145 x 8) in dialog units: 15, 189 (218 x 13) pixels at scale 1.
  status_line_readable() {
    "$grab" "$out/$name.png"
    "$grab" --contrast "$out/$name.png" $((x + 15 * scale)) $((y + 189 * scale)) $((218 * scale)) $((13 * scale)) \
      >"$out/$name-contrast.txt"
    ratio=$(sed -n 's/^contrast \([0-9.]*\).*/\1/p' "$out/$name-contrast.txt")
    awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }'
  }
  # On a loaded machine the frame that repaints what the chooser covered may
  # come after the job's first files: look again while the slow file arrives.
  wait_until 2 status_line_readable || fail "the status line's contrast is $ratio:1 in $name"
  cat "$out/$name-contrast.txt"
  "$grab" --fits "$out/$name.png" "$x" "$y" "$scale" 0 15 189 218 13 || fail "the status line's text does not fit in $name"
  wait_until 60 box_shown || fail "no closing box"
  focus_window "$(xdotool search --onlyvisible --name '^brevant$' | head -n1)"
  xdotool key Return
  wait_until 10 box_gone || fail "the box did not close"
}

case_hidpi() {
  local scale sizes=()
  for scale in 1 2; do
    start_brevant QT_SCALE_FACTOR=$scale
    focus_window "$win"
    "$grab" "$out/scale-$scale.png"
    sizes+=("$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')")
    local x y
    read -r x y < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    # Every text of the collapsed dialog inside its control: the two buttons,
    # at 11, 137 (224 x 23) and 11, 159 (222 x 23) pixels at scale 1.
    "$grab" --fits "$out/scale-$scale.png" "$x" "$y" "$scale" 3 11 137 224 23 11 159 222 23 |
      tee "$out/scale-$scale-fits.txt" || fail "a text does not fit its control at scale $scale"
    # Expanded during a job, the status line's text too.
    grab_status_line "scale-$scale-job" "$scale"
    end_brevant
  done
  echo "client sizes: ${sizes[*]}"
  local w1 h1 w2 h2
  IFS=x read -r w1 h1 <<<"${sizes[0]}"
  IFS=x read -r w2 h2 <<<"${sizes[1]}"
  [ "$w2" -eq $((2 * w1)) ] && [ "$h2" -eq $((2 * h1)) ] || fail "at scale 2 the dialog is ${sizes[1]}, not twice ${sizes[0]}"
}

case_portal() {
  "$python" "$here/portal_mock.py" "$dest" "$work/portal-requests" >"$work/mock.log" 2>&1 &
  pids+=($!)
  portal_up() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null | grep -q true
  }
  wait_until 20 portal_up || fail "the mock portal did not start"
  start_brevant QT_QPA_PLATFORMTHEME=xdgdesktopportal
  focus_window "$win"
  xdotool key Return
  wait_until 60 box_shown || fail "no closing box after the portal's answer"
  cat "$work/portal-requests"
  grep -qF "title=Please select a folder for storing received files :" "$work/portal-requests" ||
    fail "the portal was not asked with the chooser's title"
  grep -qF "directory=True" "$work/portal-requests" || fail "the portal was not asked for a directory"
  check_files
  focus_window "$(xdotool search --onlyvisible --name '^brevant$' | head -n1)"
  xdotool key Return
  wait_until 10 box_gone || fail "the box did not close"
  end_brevant
}

case_startup() {
  # No display at all: one line that says so, status 2, nothing of Qt's.
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 "$brevant" >"$work/out" 2>"$work/err" || status=$?
  cat "$work/err"
  [ "$status" -eq 2 ] || fail "status $status without a display"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on stderr"
  grep -q "no display" "$work/err" && grep -qF -- "--download" "$work/err" && grep -qF -- "--help" "$work/err" ||
    fail "the line does not say why nor point to --download and --help"
  ! grep -qi "qt\.qpa\|platform plugin" "$work/err" || fail "Qt's own text is shown"
  [ ! -s "$work/out" ] || fail "something on stdout"
  # Asked for, Qt's own text is there.
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BREVANT_DEBUG_QPA=1 ASAN_OPTIONS=detect_leaks=0:handle_abort=0 \
    "$brevant" >/dev/null 2>"$work/err" || status=$?
  grep -q "platform plugin" "$work/err" || fail "BREVANT_DEBUG_QPA=1 does not show Qt's text: $(cat "$work/err")"
  [ "$status" -ne 0 ] || fail "BREVANT_DEBUG_QPA=1 without a display ended well"

  # A malformed server setting, with a display: the box, stderr, status 2.
  BREVANT_SERVER='ftp://files.example' TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
    "$brevant" >"$work/brevant.log" 2>&1 &
  app=$!
  pids+=($app)
  box=$(timeout 30 xdotool search --sync --onlyvisible --name '^brevant$' | head -n1) || fail "no box for the malformed server"
  "$grab" "$out/server-box.png"
  focus_window "$box"
  xdotool key Return
  status=0
  timeout 10 tail --pid="$app" -f /dev/null || fail "the program did not end after the box"
  wait "$app" || status=$?
  cat "$work/brevant.log"
  [ "$status" -eq 2 ] || fail "status $status after the malformed server's box"
  grep -qF "BREVANT_SERVER='ftp://files.example' is not" "$work/brevant.log" || fail "stderr does not say it"
}

serve_sample "$sample" 0
start_xvfb
"case_$case_name"
echo "$e2e_name: passed; screenshots and trees in $out"
