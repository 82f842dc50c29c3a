#!/usr/bin/env bash
# The window-less mode of the real binary against the sample site on
# loopback, with no display at all: DISPLAY and WAYLAND_DISPLAY unset and Qt
# told to use X, so any attempt to open a window would fail the run.
# Usage: run_console.sh BREVANT SAMPLE_DIR MAKE_CERTIFICATES CASE
# CASE: manifests | failure | no-product | usage | interrupt | terminal | https
set -euo pipefail
brevant=$1 sample=$2 make_certs=$3 case=$4
e2e_name="console e2e ($case)"
. "$(dirname "$0")/common.sh"
unset DISPLAY WAYLAND_DISPLAY BREVANT_SERVER SSL_CERT_FILE SSL_CERT_DIR
export QT_QPA_PLATFORM=xcb TMPDIR="$work/tmp" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
mkdir -p "$work/tmp"

# Serves SITE on a free port (extra arguments go to the server); sets $server.
serve() {
  local site=$1
  shift
  serve_sample "$site" 0 --lifetime 120 "$@"
}

# Runs brevant with the arguments; sets $status, output in $work/out and $work/err.
run() {
  set +e
  timeout 60 "$brevant" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
}

# The entries of a manifest: "name|remote|local" with '/' separators.
entries() {
  while IFS=';' read -r name remote local _; do
    local=${local%$'\r'}
    [ -z "$name" ] && continue
    case "$name" in \#*) continue ;; esac
    echo "$name|$remote|${local//\\//}"
  done <"$1"
}

# Every file of MANIFEST in FOLDER, byte for byte, and the output's counts.
expect_complete() {
  local manifest=$1 dest=$2 n i=0
  [ "$status" -eq 0 ] || fail "exit status $status, stderr: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "stderr not empty: $(cat "$work/err")"
  n=$(entries "$manifest" | wc -l)
  [ "$n" -gt 0 ] || fail "the manifest lists no file"
  while IFS='|' read -r name remote local; do
    i=$((i + 1))
    cmp -s "$dest/$local" "$sample/install/$remote" || fail "differs or missing: $local ($name)"
  done < <(entries "$manifest")
  local expected
  expected=$(for i in $(seq "$n"); do echo "File: $i of $n"; done; echo "Download complete")
  [ "$(cat "$work/out")" = "$expected" ] || fail "stdout: $(cat "$work/out")"
}

case "$case" in
manifests)
  serve "$sample"
  for what in cd product; do
    dest="$work/dest-$what"
    mkdir -p "$dest"
    run --server "$server" --download "$what" --to "$dest"
    if [ "$what" = cd ]; then expect_complete "$sample/install/studio-cd.txt" "$dest"
    else expect_complete "$sample/install/studio.txt" "$dest"; fi
  done
  # The variable names the server as well as the option does.
  dest="$work/dest-variable"
  mkdir -p "$dest"
  BREVANT_SERVER="http://$server" run --download cd --to "$dest"
  expect_complete "$sample/install/studio-cd.txt" "$dest"
  ;;

failure)
  # Entry k of the CD manifest is missing on the server.
  site="$work/site"
  cp -r "$sample" "$site"
  k=3
  IFS='|' read -r kname kremote klocal < <(entries "$sample/install/studio-cd.txt" | sed -n "${k}p")
  rm "$site/install/$kremote"
  serve "$site"
  dest="$work/dest"
  mkdir -p "$dest"
  run --server "$server" --download cd --to "$dest"
  [ "$status" -eq 1 ] || fail "exit status $status"
  # The path with the system's separator, then why, in the server's own words.
  expected=$(printf 'Error downloading file!\n%s\n%s/%s\nbrevant: the server answered 404 File not found' \
    "$kname" "$dest" "$klocal")
  [ "$(cat "$work/err")" = "$expected" ] || fail "stderr: $(cat "$work/err"), expected: $expected"
  [ "$(tail -n1 "$work/out")" = "File: $k of 7" ] || fail "stdout: $(cat "$work/out")"
  i=0
  while IFS='|' read -r name remote local; do
    i=$((i + 1))
    if [ "$i" -lt "$k" ]; then
      cmp -s "$dest/$local" "$sample/install/$remote" || fail "entry $i before the failure is missing"
    else
      [ ! -e "$dest/$local" ] || fail "entry $i was written"
      if [ "$i" -gt "$k" ] && grep -qxF "/install/$remote" "$work/requests"; then fail "entry $i was fetched"; fi
    fi
  done < <(entries "$sample/install/studio-cd.txt")
  ;;

no-product)
  # A catalogue without the family, then no server at all: the window's text for both, then why.
  site="$work/site"
  mkdir -p "$site/install" "$work/dest"
  printf 'Orvane;orvane.bmp;orvane-cd.txt;orvane.txt\r\n' >"$site/install/ProductList.txt"
  serve "$site"
  run --server "$server" --download cd --to "$work/dest"
  [ "$status" -eq 1 ] || fail "exit status $status with no product"
  [ "$(cat "$work/err")" = "No product is available for download.
brevant: the catalogue lists no product of the family 'Tessaline'" ] || fail "stderr: $(cat "$work/err")"
  kill "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  run --server "$server" --download product --to "$work/dest"
  [ "$status" -eq 1 ] || fail "exit status $status without a catalogue"
  [ "$(cat "$work/err")" = "No product is available for download.
brevant: the catalogue could not be fetched: the server refused the connection" ] || fail "stderr: $(cat "$work/err")"
  [ -z "$(ls -A "$work/dest")" ] || fail "files were written"
  ;;

usage)
  serve "$sample"
  mkdir -p "$work/dest"
  : >"$work/a-file"
  chmod 0555 "$work/dest"
  while IFS=';' read -r label message args; do
    # shellcheck disable=SC2086 # the arguments are split on purpose
    run $args
    [ "$status" -eq 2 ] || fail "$label: exit status $status"
    grep -qF -- "$message" "$work/err" || fail "$label: stderr: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$label: stdout: $(cat "$work/out")"
  done <<ROWS
unknown option;unknown option '--frobnicate';--frobnicate
bad download;--download takes cd or product;--server $server --download everything --to $work
missing folder option;--download needs --to FOLDER;--server $server --download cd
malformed server;is not [http://|https://]HOST[:PORT];--server http://$server/x --download cd --to $work
missing folder;no such folder;--server $server --download cd --to $work/nowhere
a file, not a folder;not a folder;--server $server --download cd --to $work/a-file
ROWS
  if [ "$(id -u)" -ne 0 ]; then
    run --server "$server" --download cd --to "$work/dest"
    [ "$status" -eq 2 ] && grep -qF "folder is not writable" "$work/err" || fail "unwritable folder: $status $(cat "$work/err")"
  fi
  BREVANT_SERVER=ftp://nowhere run --download cd --to "$work"
  [ "$status" -eq 2 ] && grep -qF "BREVANT_SERVER='ftp://nowhere' is not" "$work/err" || fail "variable: $(cat "$work/err")"
  [ ! -s "$work/requests" ] || fail "bad usage fetched: $(cat "$work/requests")"
  ;;

interrupt)
  # The last file trickles for ten seconds; SIGINT arrives in the middle of it.
  remote=/install/files/studio/readme.txt
  serve "$sample" --slow "$remote"
  dest="$work/dest"
  mkdir -p "$dest"
  "$brevant" --server "$server" --download cd --to "$dest" >"$work/out" 2>"$work/err" &
  app=$!
  wait_until 10 served "$remote" || fail "the slow file was never asked for"
  sleep 0.5
  signal_and_wait INT "$app"
  [ "$elapsed" -lt 3000 ] || fail "took ${elapsed} ms to end"
  [ "$status" -ne 0 ] || fail "an interrupted download exited 0"
  ! grep -q "Download complete" "$work/out" || fail "reported complete"
  [ ! -s "$work/err" ] || fail "a message after the interrupt: $(cat "$work/err")"
  cmp -s "$dest/bin/x86/studio.bin" "$sample/install/files/studio/bin/x86/studio.bin" || fail "files fetched before are gone"
  [ ! -e "$dest/readme.txt" ] || fail "the interrupted file is there"
  leftovers=$(find "$dest" "$work/tmp" -name '*.brevant*' -o -name '.*' -type f | head -n3)
  [ -z "$leftovers" ] || fail "half-written files: $leftovers"
  echo "ended ${elapsed} ms after SIGINT with status $status"
  ;;

terminal)
  # In a pseudo-terminal: one line rewritten in place, then the completion text.
  serve "$sample"
  dest="$work/dest"
  mkdir -p "$dest"
  script -qfec "'$brevant' --server '$server' --download cd --to '$dest'" /dev/null >"$work/tty" </dev/null
  python3 - "$work/tty" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().decode()
text = text.replace("\r\n", "\n")  # the terminal's own line ends
lines = text.split("\n")
assert lines[-1] == "", repr(text)
assert lines[-2] == "Download complete", repr(text)
assert len(lines) == 3, "more than one progress line: %r" % text
progress = lines[0]
draws = [d for d in progress.split("\r") if d]
assert len(draws) >= 7, "not rewritten per file: %r" % progress
assert draws[0].startswith("File: 1 of 7 ["), repr(draws[0])
assert draws[-1].startswith("File: 7 of 7 ["), repr(draws[-1])
# Reports are rate-limited, so a small file may show none; the slow one shows its whole way.
full = [d for d in draws if d.startswith("File: 3 of 7 [####################] 100% 1.9 MiB / 1.9 MiB")]
assert full, "the large file never reached its end: %r" % draws
assert any("% " in d and d.rstrip().endswith("/s") for d in draws), "no rate shown: %r" % draws
print("%d draws, last: %s" % (len(draws), draws[-1].rstrip()))
PY
  ;;

https)
  "$make_certs" "$work/certs" >/dev/null
  while IFS='|' read -r label cert trust expected_status; do
    serve "$sample" --certfile "$work/certs/$cert.pem" --keyfile "$work/certs/$cert.key"
    dest="$work/dest-$label"
    mkdir -p "$dest"
    SSL_CERT_FILE="$work/certs/$trust" run --server "https://$server" --download cd --to "$dest"
    if [ "$expected_status" -eq 0 ]; then
      expect_complete "$sample/install/studio-cd.txt" "$dest"
    else
      [ "$status" -eq 1 ] || fail "$label: exit status $status"
      [ "$(cat "$work/err")" = "No product is available for download.
brevant: the catalogue could not be fetched: the secure connection failed: the server's certificate is not trusted or not for its name" ] ||
        fail "$label: $(cat "$work/err")"
      [ ! -s "$work/requests" ] || fail "$label: a request passed the handshake"
    fi
    kill "${pids[-1]}"
    wait "${pids[-1]}" 2>/dev/null || true
  done <<ROWS
trusted CA|server|ca.pem|0
unknown CA|server|other-ca.pem|1
another host name|other-name|ca.pem|1
ROWS
  ;;

*) fail "unknown case" ;;
esac
echo "console e2e ($case): ok"
