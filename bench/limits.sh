#!/usr/bin/env bash
# The worst case of each input, fed to the real program (release build,
# without a window) against a loopback server; prints one row per case:
# exit status, peak resident size (/usr/bin/time's maximum resident set) and
# wall time. The README's table of limits holds these figures.
#
#   bench/limits.sh [BUILD_DIR]     (default build/release, configured with -DBREVANT_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
brevant=$build/app/brevant
[ -x "$brevant" ] || { echo "no $brevant: build a release build first" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export TMPDIR=$work/tmp no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
mkdir -p "$TMPDIR" "$work/site/install/files"
site=$work/site/install
printf good >"$site/files/good.txt"

# A 256 MiB file of UNIT over and over.
fill() { python3 - "$1" "$2" <<'PY'
import sys
unit = sys.argv[2].encode().decode("unicode_escape").encode("latin-1")
size = 256 << 20
with open(sys.argv[1], "wb") as f:
    block = unit * (1 << 20 // max(len(unit), 1) + 1)
    written = 0
    while written < size:
        piece = block[: size - written]
        f.write(piece)
        written += len(piece)
PY
}
# COUNT lines of LINE.
lines() { python3 -c 'import sys; sys.stdout.write(sys.argv[1].encode().decode("unicode_escape") * int(sys.argv[2]))' "$1" "$2"; }

port_file=$work/port
python3 - "$work/site" "$port_file" <<'PY' &
import functools, http.server, socketserver, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path.endswith("/trickle.bin"):  # 100 bytes a second, for ever
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x" * 10); self.wfile.flush(); time.sleep(0.1)
            except OSError:
                return
        return super().do_GET()
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
server=127.0.0.1:$(cat "$port_file")

# row NAME: runs the program once on the site as it is now.
row() {
  local name=$1 dest=$work/dest
  rm -rf "$dest" "$TMPDIR"/*
  mkdir -p "$dest"
  sync
  set +e
  /usr/bin/time -f '%M %e' -o "$work/time" "$brevant" --server "$server" --download cd --to "$dest" \
    >"$work/out" 2>"$work/err"
  local status=$?
  set -e
  read -r kib seconds < <(tail -n1 "$work/time")
  printf '| %s | %d | %d MiB | %.2f s | %s |\n' "$name" "$status" "$((kib / 1024))" "$seconds" \
    "$(head -c 60 "$work/err" | tr '\n' ' ')"
}
catalogue() { cp "$1" "$site/ProductList.txt"; }
manifest() { cp "$1" "$site/cd.txt"; }

echo "| case | status | peak resident | time | stderr |"
echo "|---|---:|---:|---:|---|"
printf 'Tessaline;pic.bmp;cd.txt;prod.txt\n' >"$work/one-product"
printf 'Good;files/good.txt;good.txt\n' >"$work/good-manifest"
manifest "$work/good-manifest"

lines 'Tessaline;pic.bmp;cd.txt;prod.txt\n' 200000 >"$work/c"; catalogue "$work/c"; row "catalogue: 200,000 products"
lines 'Tessaline;;cd.txt;\n' 500001 >"$work/c"; catalogue "$work/c"; row "catalogue: 500,001 products, one past the cap"
fill "$work/c" '\n'; catalogue "$work/c"; row "catalogue: 256 MiB of empty lines"
fill "$work/c" '#\n'; catalogue "$work/c"; row "catalogue: 256 MiB of comments"
fill "$work/c" 'T'; catalogue "$work/c"; row "catalogue: one 256 MiB line"
fill "$work/c" 'Tessaline\n'; catalogue "$work/c"; row "catalogue: 256 MiB of bare product lines"
python3 -c 'import sys; sys.stdout.write(("Tessaline;%s;%s;%s\n" % ("p"*33, "c"*33, "d"*33)) * 300000)' >"$work/c"
catalogue "$work/c"; row "catalogue: 300,000 products of 100 characters, near the text cap"
catalogue "$work/one-product"

fill "$work/m" '\n'; manifest "$work/m"; row "manifest: 256 MiB of empty lines"
fill "$work/m" ';\n'; manifest "$work/m"; row "manifest: 256 MiB of separators"
fill "$work/m" '#\n'; manifest "$work/m"; row "manifest: 256 MiB of comments"
fill "$work/m" 'N'; manifest "$work/m"; row "manifest: one 256 MiB line"
python3 -c 'import sys; sys.stdout.write("First;files/missing.bin;first.txt\n" + ("%s;%s;%s\n" % ("n"*33, "r"*33, "l"*33)) * 399999)' >"$work/m"
manifest "$work/m"; row "manifest: 400,000 entries of 100 characters, near the text cap"
python3 -c 'import sys; sys.stdout.write(("N" * 1048536 + ";files/good.txt;x.txt\n") * 100)' >"$work/m"
manifest "$work/m"; row "manifest: lines of 1 MiB past the text budget"
python3 -c 'import sys; sys.stdout.write(("N" * 1048536 + ";files/missing.bin;x.txt\n") * 38)' >"$work/m"
manifest "$work/m"; row "manifest: 38 lines of 1 MiB, within the budget"

printf 'Big;files/big.bin;big.bin\n' >"$work/m"; manifest "$work/m"
truncate -s 5G "$site/files/big.bin"; row "product file: 5 GiB"; rm -f "$site/files/big.bin"
printf 'Slow;trickle.bin;slow.bin\n' >"$work/m"; manifest "$work/m"; row "server pace: 100 bytes a second"

# The worst catalogue and manifest held at once, as a download holds them.
python3 -c 'import sys; sys.stdout.write(("Tessaline;%s;%s;%s\n" % ("p"*33, "cd.txt", "d"*60)) * 300000)' >"$work/c"
catalogue "$work/c"
python3 -c 'import sys; sys.stdout.write("First;files/missing.bin;first.txt\n" + ("%s;%s;%s\n" % ("n"*33, "r"*33, "l"*33)) * 399999)' >"$work/m"
manifest "$work/m"; row "catalogue and manifest at once, both near the text cap"
catalogue "$work/one-product"

# A memory limit the largest accepted manifest cannot live within.
python3 -c 'import sys; sys.stdout.write("First;files/missing.bin;first.txt\n" + ("%s;%s;%s\n" % ("n"*33, "r"*33, "l"*33)) * 399999)' >"$work/m"
manifest "$work/m"
if command -v prlimit >/dev/null; then
  saved=$brevant; brevant_wrapper=$work/limited
  printf '#!/bin/sh\nexec prlimit --as=%d %s "$@"\n' $((200 << 20)) "$saved" >"$brevant_wrapper"
  chmod +x "$brevant_wrapper"; brevant=$brevant_wrapper
  row "manifest of 400,000 entries under a 200 MiB address-space limit"
  brevant=$saved
fi

# The largest picture, loaded twice with the first kept, as SetImage does.
if [ -x "$build/bench/bench_picture_peak" ]; then
  python3 - "$work/pic.bmp" <<'PY'
import struct, sys
w = h = 4096  # 16 megapixels, RLE8: the most pixels for the fewest bytes
row = b"".join(bytes([min(255, w - i), 7]) for i in range(0, w, 255)) + b"\0\0"
data = row * h + b"\0\1"
pal = bytes(range(256)) * 4
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 2835, 2835, 0, 0)
off = 14 + 40 + len(pal)
open(sys.argv[1], "wb").write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + pal + data)
PY
  /usr/bin/time -f '%M %e' -o "$work/time" "$build/bench/bench_picture_peak" "$work/pic.bmp" >"$work/out"
  read -r kib seconds < <(tail -n1 "$work/time")
  printf '| picture: 16 megapixels, loaded twice | 0 | %d MiB | %.2f s | %s |\n' "$((kib / 1024))" "$seconds" "$(cat "$work/out")"
fi
