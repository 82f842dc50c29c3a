# Sourced by the end-to-end scripts after `set -euo pipefail`, with e2e_name
# set to what a failure message starts with. Gives a scratch folder ($work),
# a list of started processes ($pids) ended on exit, and the waits below.
work=$(mktemp -d)
pids=()
# A script may end its processes harder (KILL) when they could be stuck.
e2e_kill_signal=${e2e_kill_signal:-TERM}
# Only a process that is still this script's child: one that has ended and
# been reaped may have handed its pid to another test's process, and pids are
# reused quickly on a machine running many tests (pid_max is often 32768).
e2e_is_child() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
e2e_cleanup() {
  for pid in "${pids[@]}"; do
    if e2e_is_child "$pid"; then kill "-$e2e_kill_signal" "$pid" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap e2e_cleanup EXIT
# A script may define e2e_on_fail to print its logs first.
fail() {
  echo "$e2e_name: $*" >&2
  if declare -F e2e_on_fail >/dev/null; then e2e_on_fail; fi
  exit 1
}
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
# Settings of the user running the tests (the folder chooser's last folder
# among them) neither reach the program nor are changed by it.
export XDG_CONFIG_HOME="$work/config"

# Waits until the command succeeds, for at most SECONDS; false if it never does.
wait_until() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# Serves SITE with the sample server (extra arguments go to it) on PORT, 0
# for a free one; sets $server to its HOST:PORT and $requests to its log of
# the paths asked for.
serve_sample() {
  local site=$1 port=$2
  shift 2
  requests="$work/requests"
  rm -f "$work/port" "$requests"
  : >"$requests"
  python3 "$(dirname "${BASH_SOURCE[0]}")/sample_server.py" --port "$port" --port-file "$work/port" \
    --directory "$site" --log "$requests" --lifetime 240 "$@" &
  pids+=($!)
  port_known() { [ -s "$work/port" ]; }
  # Generous: Python starts slowly on a loaded machine.
  wait_until 30 port_known || fail "the sample server did not start"
  server=127.0.0.1:$(cat "$work/port")
}
# True once the sample server has answered PATH.
served() { grep -qxF "$1" "$requests" 2>/dev/null; }

# Starts Xvfb on a free display and exports DISPLAY. A display is free when
# neither its lock file nor its abstract socket exists: X clients try the
# abstract socket first, and it is shared with X servers that see another
# /tmp. Tests that start at once pick apart at random; a server that loses a
# race for its display ends at once, and the next number is tried.
start_xvfb() {
  local display xvfb
  x_ready() { xdotool getmouselocation >/dev/null 2>&1 || ! kill -0 "$xvfb" 2>/dev/null; }
  for _ in $(seq 30); do
    display=$((100 + RANDOM % 900))
    [ -e "/tmp/.X$display-lock" ] && continue
    grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix && continue
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp 2>>"$work/xvfb.log" &
    xvfb=$!
    export DISPLAY=":$display"
    wait_until 10 x_ready || fail "the X server did not start"
    if kill -0 "$xvfb" 2>/dev/null; then
      pids+=($xvfb)
      return 0
    fi
  done
  fail "no free display for the X server"
}

# Gives the window the keyboard; no window manager runs here to do it.
focus_window() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }

# Answers the folder chooser CHOOSER with PATH, pasted into its name field
# at once and confirmed with Return. Typed key by key, the path races the
# field's completion pop-up, which can take the keyboard between two keys
# and leave the field naming other folders.
answer_chooser() {
  local chooser=$1 path=$2
  # xclip serves the clipboard from the background until the X server ends.
  printf %s "$path" | xclip -selection clipboard -i
  focus_window "$chooser"
  xdotool key ctrl+a ctrl+v Return
}

# Sends SIGNAL to PID, a child of the script, and waits for it to end, at most
# 10 s before it is killed; sets $status to its exit status and $elapsed to
# the milliseconds it took. The timer is a child of the script too, ended as
# soon as PID ends: a timer left sleeping would hold the test's output open,
# and ctest would wait for it.
signal_and_wait() {
  local signal=$1 pid=$2 start timer ended
  start=$(date +%s%N)
  kill "-$signal" "$pid"
  sleep 10 &
  timer=$!
  status=0
  wait -n -p ended "$pid" "$timer" || status=$?
  elapsed=$((($(date +%s%N) - start) / 1000000))
  if [ "$ended" = "$timer" ]; then
    kill -9 "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
  else
    kill "$timer" 2>/dev/null || true
    wait "$timer" 2>/dev/null || true
  fi
}
