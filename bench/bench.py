#!/usr/bin/env python3
"""Drives the download benchmarks: serves generated file sets with nginx on
127.0.0.1, runs the product's job and the reference tools in alternation
into fresh folders, runs the loader benchmarks, and writes the results table.

Called by bench/run.sh, which installs the tools and builds the programs.
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import window

KIB = 1024
MIB = 1024 * KIB

SETS = {
    # name: (files, size of each, folders)
    "small": (20000, 4 * KIB, 20),
    "medium": (200, 256 * KIB, 1),
    "big": (1, 1024 * MIB, 1),
}


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- the data

def write_random_file(path, size, block):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n


def generate_sets(www, names):
    """Writes the served tree below www/bench/ and, per set, the product's
    manifest. Returns {set: [relative paths]}."""
    block = os.urandom(MIB)
    listing = {}
    for name in names:
        count, size, folders = SETS[name]
        paths = []
        for i in range(count):
            if folders > 1:
                rel = f"{name}/d{i % folders:02d}/f{i:05d}.bin"
            elif count > 1:
                rel = f"{name}/f{i:05d}.bin"
            else:
                rel = f"{name}/{name}.bin"
            full = os.path.join(www, "bench", rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            # Each file differs, so no two bodies are the same bytes.
            off = (i * 4099) % (MIB - 4 * KIB) if size <= 4 * KIB else 0
            write_random_file(full, size, block[off:] + block[:off])
            paths.append(rel)
        listing[name] = paths
        write_manifest(www, name, paths, with_digests=False)
    # The real window's catalogue: its one product's CD manifest is the small
    # set, its product manifest the big one (served below /install/ too).
    sets_of = {"cd": "small" if "small" in names else names[0], "product": "big" if "big" in names else names[-1]}
    with open(os.path.join(www, "bench", "ProductList.txt"), "w", newline="\r\n") as f:
        f.write("#Family;Picture;CD manifest;Product manifest\n")
        f.write(f"Tessaline;picture.bmp;{sets_of['cd']}-manifest.txt;{sets_of['product']}-manifest.txt\n")
    with open(os.path.join(www, "bench", "picture.bmp"), "wb") as f:
        f.write(bmp_picture(150, 80))
    return listing


def manifest_text(www, name, paths, with_digests):
    lines = [f"# benchmark set {name}"]
    for i, rel in enumerate(paths):
        line = f"File {i + 1};{rel};{rel.replace('/', chr(92))}"
        if with_digests:
            digest = hashlib.sha256()
            with open(os.path.join(www, "bench", rel), "rb") as f:
                for piece in iter(lambda: f.read(MIB), b""):
                    digest.update(piece)
            line += ";sha256:" + digest.hexdigest()
        lines.append(line)
    return "\r\n".join(lines) + "\r\n"


def write_manifest(www, name, paths, with_digests, cache={}):
    """The set's manifest, the one the catalogue names, with or without a
    sha256 field on each entry (the files are hashed once)."""
    key = (name, with_digests)
    if key not in cache:
        cache[key] = manifest_text(www, name, paths, with_digests)
    with open(os.path.join(www, "bench", f"{name}-manifest.txt"), "w", newline="") as f:
        f.write(cache[key])


def bmp_picture(width, height):
    """A 24-bit bottom-up Windows bitmap in one grey."""
    row = (width * 3 + 3) & ~3
    pixels = bytes([180]) * (row * height)
    header = b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = ((40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little")
            + (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) + len(pixels).to_bytes(4, "little")
            + bytes(16))
    return header + info + pixels


def write_reference_lists(work, port, listing):
    for name, paths in listing.items():
        with open(os.path.join(work, f"{name}.curl"), "w") as f:
            for rel in paths:
                f.write(f'url = "http://127.0.0.1:{port}/bench/{rel}"\noutput = "{rel}"\n')
        with open(os.path.join(work, f"{name}.wget"), "w") as f:
            for rel in paths:
                f.write(f"http://127.0.0.1:{port}/bench/{rel}\n")


# The manifest's fields in characters, on average: "Part 123456",
# "files/d0123/part0123456.dat", "d0123\\part0123456.dat".
MANIFEST_FIELD_LENGTHS = (11, 27, 21)
HUGE_PAGES = "manifest, heap on huge pages (reference)"
FLOOR = "the records' memory alone (reference)"


def generate_load_data(www, manifest_lines, catalogue_sizes, pictures):
    """A large manifest below /bench/ and catalogues below /cat/, whose
    Tessaline lines name small pictures served beside them."""
    os.makedirs(os.path.join(www, "bench"), exist_ok=True)
    with open(os.path.join(www, "bench", "load-manifest.txt"), "w", newline="\r\n") as f:
        f.write(f"# {manifest_lines:,} entries\n")
        for i in range(manifest_lines):
            d = i // 1000
            f.write(f"Part {i};files/d{d:04d}/part{i:07d}.dat;d{d:04d}\\part{i:07d}.dat\n")
    cat = os.path.join(www, "cat")
    os.makedirs(cat, exist_ok=True)
    picture = b"BM" + os.urandom(4 * KIB - 2)
    for p in range(pictures):
        with open(os.path.join(cat, f"p{p:04d}.bmp"), "wb") as f:
            f.write(picture)
    for lines in catalogue_sizes:
        with open(os.path.join(cat, f"catalogue-{lines}.txt"), "w", newline="\r\n") as f:
            f.write("#Family;Picture;CD manifest;Product manifest\n")
            for i in range(lines):
                f.write(f"Tessaline;p{i % pictures:04d}.bmp;cd{i}.txt;product{i}.txt\n")


# ---------------------------------------------------------------- the server

NGINX_CONF = """\
worker_processes 1;
daemon off;
master_process on;
{user}
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 256; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_timeout 120s;
    keepalive_requests 1000000;
    default_type application/octet-stream;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {www};
        location / {{ }}
        # The program's built-in base path.
        location /install/ {{ alias {www}/bench/; }}
    }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(work, www, port=0):
    prefix = os.path.join(work, "nginx")
    os.makedirs(prefix, exist_ok=True)
    port = port or free_port()
    # A master started as root hands the work to an unprivileged worker that
    # could not read the private work folder; keep it the same user.
    user = "user root root;" if os.getuid() == 0 else ""
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(prefix=prefix, port=port, www=www, user=user))
    proc = subprocess.Popen(["nginx", "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return proc, port
        except OSError:
            if proc.poll() is not None:
                break
            time.sleep(0.05)
    proc.kill()
    raise SystemExit("nginx did not start; see " + os.path.join(prefix, "error.log"))


# ---------------------------------------------------------------- one run

def run_timed(cmd, cwd=None, env=None, timeout=900):
    """Runs cmd and blocks until it ends (no polling); returns wall seconds,
    CPU seconds (user + system of the process and what it waited for), peak
    resident KiB and stdout. The peak comes from GNU time: a child forked from
    this Python process would report Python's own peak as its floor."""
    out = tempfile.TemporaryFile()
    rss_file = tempfile.NamedTemporaryFile(prefix="rss-", delete=False)
    rss_file.close()
    cmd_timed = ["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + cmd
    start = time.perf_counter()
    proc = subprocess.Popen(cmd_timed, cwd=cwd, env=env, stdout=out, stderr=subprocess.PIPE)
    killer = threading.Timer(timeout, proc.kill)
    killer.start()
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    finally:
        killer.cancel()
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    out.seek(0)
    text = out.read().decode(errors="replace")
    with open(rss_file.name) as f:
        rss_text = f.read().strip().splitlines()
    os.unlink(rss_file.name)
    if proc.returncode != 0:
        raise SystemExit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{err}{text}")
    return {"time": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss_kb": int(rss_text[-1]), "out": text}


def tree_size(folder):
    files = size = 0
    for root, _, names in os.walk(folder):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(root, n))
    return files, size


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def timed_sync():
    start = time.perf_counter()
    os.sync()
    return time.perf_counter() - start


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    # Write back what the run left dirty, so it does not slow the next run.
    os.sync()


class Runner:
    def __init__(self, build, work, port, listing, brevant=None, xserver=None):
        self.build = build
        self.work = work
        self.www = os.path.join(work, "www")
        self.listing = listing
        self.port = port
        self.session = None
        self.dest = os.path.join(work, "out", "My Product")
        self.env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), QT_QPA_PLATFORM="offscreen",
                        no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        os.makedirs(self.env["TMPDIR"], exist_ok=True)
        self.window = window.Window(xserver, brevant, self.env) if xserver else None

    def check(self, name, tool, folder):
        count, size, _ = SETS[name]
        files, total = tree_size(folder)
        if (files, total) != (count, count * size):
            raise SystemExit(f"{tool} on {name}: {files} files, {total} bytes; "
                             f"expected {count} files, {count * size} bytes")

    def through_window(self, name, button, digests=False):
        """The real program in its window, a fresh process: button, chooser,
        completion box. With digests, the manifest's entries carry sha256."""
        fresh(self.dest)
        write_manifest(self.www, name, self.listing[name], digests)
        r = self.window.run_job(button, self.dest)
        self.check(name, "brevant", self.dest)
        clear(self.dest)
        return r

    def later_job(self, name, button):
        """The next job of one long-lived process (its first job, the warm-up
        round's, is not counted), as a user who presses the button again."""
        if self.session is None:
            self.session = self.window.open_session(os.path.dirname(self.dest))
        fresh(self.dest)
        write_manifest(self.www, name, self.listing[name], False)
        r = self.session.job(button, self.dest)
        self.check(name, "brevant", self.dest)
        clear(self.dest)
        return r

    def end_session(self):
        if self.session is not None:
            self.session.close()
            self.session = None

    def product_pairs(self, name, pairs):
        """Without and with the progress bar alternately in one process: the
        progress cost free of process start-up, machine noise shared."""
        fresh(self.dest)
        cmd = [os.path.join(self.build, "bench", "bench_download"), "--host", f"127.0.0.1:{self.port}",
               "--base", "/bench/", "--manifest", f"{name}-manifest.txt", "--dest", self.dest,
               "--pairs", str(pairs)]
        r = run_timed(cmd, env=self.env, timeout=3600)
        result = json.loads(r["out"].strip().splitlines()[-1])
        count, size, _ = SETS[name]
        if not result["ok"] or any((f, b) != (count, count * size) for f, b in zip(result["files"], result["bytes"])):
            raise SystemExit(f"product pairs on {name}: a run did not complete whole")
        clear(self.dest)
        return {"plain": result["plain_s"], "sink": result["sink_s"],
                "plain_gui_cpu": result["plain_gui_cpu_s"], "sink_gui_cpu": result["sink_gui_cpu_s"]}

    def tool(self, name, label, cmd):
        fresh(self.dest)
        r = run_timed(cmd, cwd=self.dest)
        self.check(name, label, self.dest)
        # What writing the output back to disk costs, apart (the tools do not wait for it).
        r["sync"] = timed_sync()
        clear(self.dest)
        return r

    def curl(self, name):
        return self.tool(name, "curl", ["curl", "--silent", "--show-error", "--fail", "--create-dirs",
                                        "--config", os.path.join(self.work, f"{name}.curl")])

    def wget(self, name):
        return self.tool(name, "wget", ["wget", "--quiet", "-x", "-nH", "--cut-dirs=1", "-i",
                                        os.path.join(self.work, f"{name}.wget")])

    def curl_null(self, name):
        return run_timed(["curl", "--silent", "--show-error", "--fail", "-o", "/dev/null",
                          f"http://127.0.0.1:{self.port}/bench/{name}/{name}.bin"])

    def dd(self, name):
        fresh(self.dest)
        _, size, _ = SETS[name]
        r = run_timed(["dd", "if=/dev/zero", f"of={os.path.join(self.dest, 'dd.bin')}",
                       f"bs={MIB}", f"count={size // MIB}", "status=none"])
        r["sync"] = timed_sync()
        clear(self.dest)
        return r

    def load(self, kind, name, base, env=None):
        cmd = [os.path.join(self.build, "bench", "bench_load"), "--host", f"127.0.0.1:{self.port}",
               "--base", base, f"--{kind}", name]
        r = run_timed(cmd, env=dict(self.env, **(env or {})))
        result = json.loads(r["out"].strip().splitlines()[-1])
        if not result["ok"]:
            raise SystemExit(f"bench_load {kind} {name} loaded nothing")
        return {"time": result["load_s"], "process": r["time"], "rss_kb": result["peak_rss_kb"],
                "records": result["records"]}

    def floor(self, records, lengths):
        cmd = [os.path.join(self.build, "bench", "bench_load"), "--floor", str(records),
               "--lengths", ",".join(str(n) for n in lengths)]
        r = run_timed(cmd, env=self.env)
        result = json.loads(r["out"].strip().splitlines()[-1])
        return {"time": result["load_s"], "process": r["time"], "rss_kb": result["peak_rss_kb"],
                "records": result["records"]}


# ---------------------------------------------------------------- the report

PRODUCT = "brevant (window)"
LATER = "brevant (window, later jobs of one process)"
DIGESTS = "brevant (window, sha256 on every entry)"
KEEP_MARKER = "<!-- Written by hand from bench/profile.py; bench.py keeps what follows. -->"


def med(runs, key="time"):
    return statistics.median(r[key] for r in runs)


def goals(results, pairs, loads):
    g = []

    def add(goal, measured, ok):
        g.append((goal, measured, ok if isinstance(ok, str) else "met" if ok else "**missed**"))

    def ratios(name, a, b, key, durable):
        """The ratio of the medians and the median of the pairs' ratios; with
        durable, the reference's own sync, timed apart, is added to its time,
        since the product's time holds its sync before the box."""
        if name not in results or a not in results[name] or b not in results[name]:
            return None
        first, second = results[name][a], results[name][b]

        def value(r):
            return r[key] + (r.get("sync", 0.0) if durable and key == "time" else 0.0)
        pairs_ = [value(x) / value(y) for x, y in zip(first, second)]
        whole = statistics.median(value(x) for x in first) / statistics.median(value(y) for y in second)
        return whole, statistics.median(pairs_)

    def versus(name, ref, key, goal, limit, durable=False, strict=False, product=PRODUCT):
        r = ratios(name, product, ref, key, durable)
        if r is None:
            return
        ratio, pair = r
        ok = "for reading" if limit is None else ratio < limit if strict else ratio <= limit
        add(goal, f"{ratio:.2f} × (median of pairs {pair:.2f} ×)", ok)

    def spread(name, goal, limit):
        if name not in results or PRODUCT not in results[name]:
            return
        times = [r["time"] for r in results[name][PRODUCT]]
        m = statistics.median(times)
        low, high = min(times) / m - 1, max(times) / m - 1
        add(goal, f"{low * 100:+.0f} % to {high * 100:+.0f} % of the median "
                  f"({len(times)} runs, the order turned each round)", max(-low, high) <= limit)

    versus("small", "curl", "time", "20,000 × 4 KiB: time ≤ 1.0 × `curl -K` followed by `sync`", 1.0, durable=True)
    versus("small", "curl", "cpu", "20,000 × 4 KiB: process CPU ≤ 1.0 × curl's", 1.0)
    versus("small", "curl", "time", "20,000 × 4 KiB: time against `curl -K` alone", None)
    versus("small", "wget", "time", "20,000 × 4 KiB: time against `wget -i -x -nH` followed by `sync`", None,
           durable=True)
    versus("small", PRODUCT, "time", "20,000 × 4 KiB: later jobs of one process ≤ 1.05 × a fresh process's",
           1.05, product=LATER)
    versus("big", "curl", "time", "1 GiB: time ≤ 0.9 × `curl -K` followed by `sync`", 0.9, durable=True)
    versus("big", "curl", "cpu", "1 GiB: process CPU ≤ 1.0 × curl's", 1.0)
    spread("big", "1 GiB: the product's times within ± 15 % whatever ran before", 0.15)
    versus("big", "curl", "time", "1 GiB: time against `curl -K` alone", None)
    versus("big", "dd 1 GiB write", "time", "1 GiB: time against `dd` writing 1 GiB followed by `sync`", None,
           durable=True)
    versus("big", PRODUCT, "time", "1 GiB: later jobs of one process ≤ 1.05 × a fresh process's", 1.05,
           product=LATER)
    versus("big", PRODUCT, "time", "1 GiB: with a sha256 field ≤ 1.05 × without", 1.05, product=DIGESTS)
    versus("big", PRODUCT, "cpu", "1 GiB: process CPU with a sha256 field against without", None, product=DIGESTS)
    if "small" in pairs:
        p = pairs["small"]
        count = SETS["small"][0]
        extra = [(s - a) / count * 1e6 for a, s in zip(p["plain_gui_cpu"], p["sink_gui_cpu"])]
        add("GUI thread CPU per small file, bar shown against hidden ≤ +3 µs",
            f"{statistics.median(extra):+.1f} µs (median of {len(extra)} in-process pairs; "
            f"{statistics.median(p['sink_gui_cpu']) / count * 1e6:.1f} against "
            f"{statistics.median(p['plain_gui_cpu']) / count * 1e6:.1f} µs a file)", statistics.median(extra) <= 3)
    if "big" in results and "small" in results:
        big = max(x["rss_kb"] for t in (PRODUCT, LATER) for x in results["big"].get(t, [])) / 1024
        small = max(x["rss_kb"] for t in (PRODUCT, LATER) for x in results["small"].get(t, [])) / 1024
        add("peak resident memory, 1 GiB and 20,000 files: ≤ 40 MiB, flat",
            f"{big:.1f} and {small:.1f} MiB ({(big / small - 1) * 100:+.1f} %)",
            max(big, small) <= 40 and abs(big / small - 1) <= 0.10)
    if "manifest" in loads:
        m = loads["manifest"]
        t = med(m)
        rss = max(x["rss_kb"] for x in m) / 1024
        refs = "".join(f"; {label}: {med(loads[key]):.3f} s" for key, label in
                       ((FLOOR, "its records' memory alone"), (HUGE_PAGES, "heap on huge pages")) if key in loads)
        add(f"{m[0]['records']:,}-line manifest loads in < 1 s", f"{t:.3f} s{refs}", t < 1.0)
        add(f"{m[0]['records']:,}-line manifest loads in < 400 MiB", f"{rss:.0f} MiB", rss < 400)
    if "catalogue" in loads:
        c = sorted(loads["catalogue"], key=lambda x: x["records"])
        per = [x["time"] / x["records"] * 1e6 for x in c]
        # Linear: the cost of a line does not grow with the number of lines.
        ok = per[-1] <= per[0] * 1.25
        add("catalogue grows linearly", ", ".join(f"{x['records']:,}: {x['time']:.2f} s ({p:.0f} µs/line, "
                                                  f"{x['rss_kb'] / 1024:.0f} MiB)" for x, p in zip(c, per)), ok)
    return g


def markdown(results, pairs, loads, meta):
    lines = ["# Benchmark results", "",
             f"{meta['when']}; {meta['machine']}; {meta['reps']} alternating rounds per set (the order reversed "
             f"every round){' (quick)' if meta['quick'] else ''}. Produced by `bench/run.sh`.", "",
             "Through the real window: the release binary in Xvfb, the button pressed, the folder chooser",
             "answered; the time runs from the chooser's answer to the completion box being mapped (seen from",
             "X events), the CPU is the process's user + system time over that span (`/proc/PID/stat`). A",
             "reference tool's time and CPU are its whole process's. Every output is removed and the disk",
             "synced before the next run; *sync s* is how long that sync of the tool's output took.", "",
             "| set | tool | median s | min–max s | CPU s | µs/file | MB/s | peak RSS MiB | sync s |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, tools in results.items():
        count, size, _ = SETS[name]
        for tool, runs in tools.items():
            t = med(runs)
            sync = f"{med(runs, 'sync'):.3f}" if "sync" in runs[0] else ""
            lines.append(f"| {name} | {tool} | {t:.3f} | {min(r['time'] for r in runs):.3f}–"
                         f"{max(r['time'] for r in runs):.3f} | {med(runs, 'cpu'):.3f} | {1e6 * t / count:.1f} "
                         f"| {count * size / t / 1e6:.0f} | {med(runs, 'rss_kb') / 1024:.1f} | {sync} |")
    lines.append("")
    if pairs:
        lines += ["In one process (`bench_download --pairs`): the job without and with the progress bar",
                  "alternately, offscreen; GUI thread CPU is the thread that runs the job and services the window.", "",
                  "| set | runs | median s | with bar s | GUI CPU ms | with bar ms | bar's GUI CPU a file µs |",
                  "|---|---:|---:|---:|---:|---:|---:|"]
        for name, p in pairs.items():
            count = SETS[name][0]
            extra = statistics.median((s - a) / count * 1e6 for a, s in zip(p["plain_gui_cpu"], p["sink_gui_cpu"]))
            lines.append(f"| {name} | {len(p['plain'])} + {len(p['sink'])} | {statistics.median(p['plain']):.3f} "
                         f"| {statistics.median(p['sink']):.3f} | {statistics.median(p['plain_gui_cpu']) * 1000:.1f} "
                         f"| {statistics.median(p['sink_gui_cpu']) * 1000:.1f} | {extra:+.2f} |")
        lines.append("")
    if loads:
        lines += ["| loader | records | median s | peak RSS MiB |", "|---|---:|---:|---:|"]
        for kind, runs in loads.items():
            by = {}
            for x in runs:
                by.setdefault(x["records"], []).append(x)
            for records, xs in sorted(by.items()):
                lines.append(f"| {kind} | {records:,} | {med(xs):.3f} | {max(x['rss_kb'] for x in xs) / 1024:.0f} |")
        lines.append("")
    lines += ["| goal | measured | |", "|---|---|---|"]
    for goal, measured, ok in goals(results, pairs, loads):
        lines.append(f"| {goal} | {measured} | {ok} |")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="build folder with app/brevant and bench/bench_download, bench_load")
    ap.add_argument("--port", type=int, default=0, help="nginx port: the one the binary's built-in host names")
    ap.add_argument("--quick", action="store_true", help="fewer repetitions and smaller loads")
    ap.add_argument("--reps", type=int, help="alternating rounds per set")
    ap.add_argument("--sets", default="small,big")
    ap.add_argument("--no-load", action="store_true", help="skip the loader benchmarks")
    ap.add_argument("--no-pairs", action="store_true", help="skip the in-process pairs")
    ap.add_argument("--results", help="write the markdown table here")
    ap.add_argument("--json", help="write every run here")
    ap.add_argument("--keep", action="store_true", help="keep the served tree and server (debugging)")
    ap.add_argument("--serve", action="store_true", help="only serve the data until interrupted (profiling)")
    args = ap.parse_args()

    reps = args.reps or (3 if args.quick else 6)
    if args.quick:
        SETS["small"] = (2000, 4 * KIB, 20)
    # The most entries a manifest may hold; one more fails the whole file.
    manifest_lines = 500_000
    catalogue_sizes = [1_000, 3_000, 10_000] if args.quick else [10_000, 30_000, 100_000]
    sets = [s for s in args.sets.split(",") if s]

    work = tempfile.mkdtemp(prefix="brevant-bench-", dir=os.environ.get("BENCH_TMP"))
    www = os.path.join(work, "www")
    server = xserver = runner = None
    try:
        log(f"generating data in {work}")
        listing = generate_sets(www, sets)
        if not args.no_load and not args.serve:
            generate_load_data(www, manifest_lines, catalogue_sizes, 1000)
        server, port = start_nginx(work, www, args.port)
        write_reference_lists(work, port, listing)
        if args.serve:
            log(f"serving {www} on 127.0.0.1:{port} (/install/ is /bench/); lists in {work}; SIGTERM ends")
            signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
            server.wait()
            return
        xserver = window.XServer()
        runner = Runner(os.path.abspath(args.build), work, port, listing,
                        os.path.join(os.path.abspath(args.build), "app", "brevant"), xserver)

        results = {}
        pairs = {}
        for name in sets:
            button = "cd" if name == "small" else "product"
            tools = {PRODUCT: lambda n=name, b=button: runner.through_window(n, b),
                     LATER: lambda n=name, b=button: runner.later_job(n, b),
                     "curl": lambda n=name: runner.curl(n)}
            if name == "big":
                tools[DIGESTS] = lambda n=name, b=button: runner.through_window(n, b, digests=True)
                tools["dd 1 GiB write"] = lambda n=name: runner.dd(n)
                tools["curl -o /dev/null"] = lambda n=name: runner.curl_null(n)
            else:
                tools["wget"] = lambda n=name: runner.wget(n)
            # One warm-up round (page cache, connection, first start), not counted.
            for fn in tools.values():
                fn()
            runs = {t: [] for t in tools}
            for rep in range(reps):
                # Forward, then backward: each pair of the product and a tool alternates which runs first.
                order = list(tools) if rep % 2 == 0 else list(reversed(tools))
                for t in order:
                    runs[t].append(tools[t]())
                log(f"{name} round {rep + 1}/{reps}: " + ", ".join(
                    f"{t} {runs[t][-1]['time']:.3f} s ({runs[t][-1]['cpu']:.2f} s CPU)" for t in tools))
            runner.end_session()
            results[name] = runs
            if not args.no_pairs:
                pairs[name] = runner.product_pairs(name, reps)
                p = pairs[name]
                log(f"{name} in-process pairs: {statistics.median(p['plain']):.3f} s, "
                    f"with progress bar {statistics.median(p['sink']):.3f} s")

        loads = {}
        if not args.no_load:
            loads["manifest"] = [runner.load("manifest", "load-manifest.txt", "/bench/") for _ in range(3)]
            log("manifest loads: " + ", ".join(f"{x['time']:.3f}s" for x in loads["manifest"]))
            # What the load costs beyond obtaining its memory, and what that
            # memory costs when the heap is on transparent huge pages.
            loads[FLOOR] = [runner.floor(manifest_lines, MANIFEST_FIELD_LENGTHS) for _ in range(3)]
            loads[HUGE_PAGES] = [runner.load("manifest", "load-manifest.txt", "/bench/",
                                             {"GLIBC_TUNABLES": "glibc.malloc.hugetlb=1"}) for _ in range(3)]
            log("references: " + ", ".join(f"{k} {med(loads[k]):.3f}s" for k in (FLOOR, HUGE_PAGES)))
            loads["catalogue"] = [runner.load("catalogue", f"catalogue-{n}.txt", "/cat/") for n in catalogue_sizes]
            log("catalogue loads: " + ", ".join(f"{x['records']}: {x['time']:.3f}s" for x in loads["catalogue"]))

        meta = {"when": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), "quick": args.quick, "reps": reps,
                "machine": f"{os.cpu_count()} CPUs, {os.uname().release}, loopback, nginx sendfile + keep-alive"}
        text = markdown(results, pairs, loads, meta)
        print(text)
        if args.results:
            # The per-file breakdown (bench/profile.py, by hand) below the marker stays.
            kept = ""
            if os.path.exists(args.results):
                with open(args.results) as f:
                    old = f.read()
                if KEEP_MARKER in old:
                    kept = "\n" + old[old.index(KEEP_MARKER):]
            with open(args.results, "w") as f:
                f.write(text + kept)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"results": results, "pairs": pairs, "loads": loads, "meta": meta}, f, indent=1)
    finally:
        if runner and runner.window:
            runner.end_session()
            runner.window.close()
        if xserver:
            xserver.close()
        if server and not args.keep:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
