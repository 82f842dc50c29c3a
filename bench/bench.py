#!/usr/bin/env python3
"""Drives the download benchmarks: serves generated file sets with nginx on
127.0.0.1, runs the product's job and the reference tools in alternation
into fresh folders, runs the loader benchmarks, and writes the results table.

Called by bench/run.sh, which installs the tools and builds the programs.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

KIB = 1024
MIB = 1024 * KIB

SETS = {
    # name: (files, size of each, folders)
    "small": (2000, 4 * KIB, 20),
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
                rel = f"{name}/d{i % folders:02d}/f{i:04d}.bin"
            elif count > 1:
                rel = f"{name}/f{i:04d}.bin"
            else:
                rel = f"{name}/{name}.bin"
            full = os.path.join(www, "bench", rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            # Each file differs, so no two bodies are the same bytes.
            off = (i * 4099) % (MIB - 4 * KIB) if size <= 4 * KIB else 0
            write_random_file(full, size, block[off:] + block[:off])
            paths.append(rel)
        listing[name] = paths
        with open(os.path.join(www, "bench", f"{name}-manifest.txt"), "w", newline="\r\n") as f:
            f.write(f"# benchmark set {name}\n")
            for i, rel in enumerate(paths):
                f.write(f"File {i + 1};{rel};{rel.replace('/', chr(92))}\n")
    return listing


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
        f.write("# one million entries\n")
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
    }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(work, www):
    prefix = os.path.join(work, "nginx")
    os.makedirs(prefix, exist_ok=True)
    port = free_port()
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
    """Runs cmd; returns (wall seconds, peak resident KiB of that process, stdout).
    The peak comes from GNU time: a child forked from this Python process would
    report Python's own peak as its floor."""
    out = tempfile.TemporaryFile()
    rss_file = tempfile.NamedTemporaryFile(prefix="rss-", delete=False)
    rss_file.close()
    cmd_timed = ["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + cmd
    start = time.perf_counter()
    proc = subprocess.Popen(cmd_timed, cwd=cwd, env=env, stdout=out, stderr=subprocess.PIPE)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            proc.kill()
            raise SystemExit(f"timed out: {' '.join(cmd)}")
        time.sleep(0.0005)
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
    return wall, int(rss_text[-1]), text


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


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    # Write back what the run left dirty, so it does not slow the next run.
    os.sync()


class Runner:
    def __init__(self, build, work, port):
        self.build = build
        self.work = work
        self.port = port
        self.dest = os.path.join(work, "out")
        self.env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), QT_QPA_PLATFORM="offscreen")
        os.makedirs(self.env["TMPDIR"], exist_ok=True)

    def check(self, name, tool, folder):
        count, size, _ = SETS[name]
        files, total = tree_size(folder)
        if (files, total) != (count, count * size):
            raise SystemExit(f"{tool} on {name}: {files} files, {total} bytes; "
                             f"expected {count} files, {count * size} bytes")

    def product(self, name, sink):
        fresh(self.dest)
        cmd = [os.path.join(self.build, "bench", "bench_download"), "--host", f"127.0.0.1:{self.port}",
               "--base", "/bench/", "--manifest", f"{name}-manifest.txt", "--dest", self.dest]
        if sink:
            cmd.append("--sink")
        wall, rss, out = run_timed(cmd, env=self.env)
        result = json.loads(out.strip().splitlines()[-1])
        self.check(name, "product", self.dest)
        clear(self.dest)
        return {"time": result["job_s"], "process": wall, "rss_kb": result["peak_rss_kb"],
                "rss_before_kb": result["peak_rss_before_job_kb"]}

    def product_pairs(self, name, pairs):
        """Without and with the progress bar alternately in one process: the
        progress cost free of process start-up, machine noise shared."""
        fresh(self.dest)
        cmd = [os.path.join(self.build, "bench", "bench_download"), "--host", f"127.0.0.1:{self.port}",
               "--base", "/bench/", "--manifest", f"{name}-manifest.txt", "--dest", self.dest,
               "--pairs", str(pairs)]
        _, _, out = run_timed(cmd, env=self.env, timeout=1800)
        result = json.loads(out.strip().splitlines()[-1])
        count, size, _ = SETS[name]
        if not result["ok"] or any((f, b) != (count, count * size) for f, b in zip(result["files"], result["bytes"])):
            raise SystemExit(f"product pairs on {name}: a run did not complete whole")
        clear(self.dest)
        return {"plain": result["plain_s"], "sink": result["sink_s"],
                "plain_gui_cpu": result["plain_gui_cpu_s"], "sink_gui_cpu": result["sink_gui_cpu_s"]}

    def curl(self, name):
        fresh(self.dest)
        wall, rss, _ = run_timed(["curl", "--silent", "--show-error", "--fail", "--create-dirs",
                                  "--config", os.path.join(self.work, f"{name}.curl")], cwd=self.dest)
        self.check(name, "curl", self.dest)
        clear(self.dest)
        return {"time": wall, "rss_kb": rss}

    def wget(self, name):
        fresh(self.dest)
        wall, rss, _ = run_timed(["wget", "--quiet", "-x", "-nH", "--cut-dirs=1", "-i",
                                  os.path.join(self.work, f"{name}.wget")], cwd=self.dest)
        self.check(name, "wget", self.dest)
        clear(self.dest)
        return {"time": wall, "rss_kb": rss}

    def curl_null(self, name):
        wall, rss, _ = run_timed(["curl", "--silent", "--show-error", "--fail", "-o", "/dev/null",
                                  f"http://127.0.0.1:{self.port}/bench/{name}/{name}.bin"])
        return {"time": wall, "rss_kb": rss}

    def dd(self, name):
        fresh(self.dest)
        _, size, _ = SETS[name]
        wall, rss, _ = run_timed(["dd", "if=/dev/zero", f"of={os.path.join(self.dest, 'dd.bin')}",
                                  f"bs={MIB}", f"count={size // MIB}", "status=none"])
        clear(self.dest)
        return {"time": wall, "rss_kb": rss}

    def load(self, kind, name, base, env=None):
        cmd = [os.path.join(self.build, "bench", "bench_load"), "--host", f"127.0.0.1:{self.port}",
               "--base", base, f"--{kind}", name]
        wall, rss, out = run_timed(cmd, env=dict(self.env, **(env or {})))
        result = json.loads(out.strip().splitlines()[-1])
        if not result["ok"]:
            raise SystemExit(f"bench_load {kind} {name} loaded nothing")
        return {"time": result["load_s"], "process": wall, "rss_kb": result["peak_rss_kb"],
                "records": result["records"]}

    def floor(self, records, lengths):
        cmd = [os.path.join(self.build, "bench", "bench_load"), "--floor", str(records),
               "--lengths", ",".join(str(n) for n in lengths)]
        wall, rss, out = run_timed(cmd, env=self.env)
        result = json.loads(out.strip().splitlines()[-1])
        return {"time": result["load_s"], "process": wall, "rss_kb": result["peak_rss_kb"],
                "records": result["records"]}


# ---------------------------------------------------------------- the report

def med(runs, key="time"):
    return statistics.median(r[key] for r in runs)


def summarize(results):
    """Per set and tool: median time, ms/file, MB/s, median peak RSS."""
    rows = []
    for name, tools in results.items():
        count, size, _ = SETS[name]
        for tool, runs in tools.items():
            t = med(runs)
            rows.append({"set": name, "tool": tool, "median_s": t, "ms_per_file": 1000 * t / count,
                         "mb_s": count * size / t / 1e6, "rss_mib": med(runs, "rss_kb") / 1024,
                         "min_s": min(r["time"] for r in runs), "max_s": max(r["time"] for r in runs),
                         "runs": len(runs)})
    return rows


def pair_ratio(a_runs, b_runs):
    """Ratio of the medians, and the median of the ratios of each alternating pair."""
    ratios = [a["time"] / b["time"] for a, b in zip(a_runs, b_runs)]
    return med(a_runs) / med(b_runs), statistics.median(ratios)


def goals(results, loads, pairs=None):
    g = []

    def add(goal, measured, ok):
        g.append((goal, measured, "met" if ok else "**missed**"))

    r = results
    if "small" in r:
        ratio, pair = pair_ratio(r["small"]["product"], r["small"]["curl"])
        add("small: time ≤ 1.3 × curl (one process)", f"{ratio:.2f} × (pairs: {pair:.2f} ×)", ratio <= 1.3)
        ratio, pair = pair_ratio(r["small"]["product"], r["small"]["wget"])
        add("small: faster than wget", f"{ratio:.2f} × wget (pairs: {pair:.2f} ×)", ratio < 1.0)
    if "medium" in r:
        ratio, pair = pair_ratio(r["medium"]["product"], r["medium"]["curl"])
        add("medium: time ≤ 1.2 × curl", f"{ratio:.2f} × (pairs: {pair:.2f} ×)", ratio <= 1.2)
    if "big" in r:
        ratio, pair = pair_ratio(r["big"]["curl"], r["big"]["product"])
        add("big: throughput ≥ 1.5 × curl's", f"{ratio:.2f} × (pairs: {pair:.2f} ×)", ratio >= 1.5)
        ratio, pair = pair_ratio(r["big"]["curl -o /dev/null"], r["big"]["product"])
        add("big: throughput ≥ 0.5 × loopback limit (curl -o /dev/null)", f"{ratio:.2f} ×", ratio >= 0.5)
    for name in r:
        ratio, pair = pair_ratio(r[name]["product + progress bar"], r[name]["product"])
        measured = f"separate processes: {(ratio - 1) * 100:+.1f} % (pairs: {(pair - 1) * 100:+.1f} %)"
        ok = ratio <= 1.03
        if pairs and name in pairs:
            # Judged on the in-process pairs: the same job alternately, so
            # start-up and the machine's drift fall out of the comparison.
            p = pairs[name]
            in_ratio = statistics.median(p["sink"]) / statistics.median(p["plain"])
            in_pair = statistics.median(b / a for a, b in zip(p["plain"], p["sink"]))
            measured = (f"one process, {len(p['plain'])} pairs: {(in_pair - 1) * 100:+.1f} % "
                        f"(medians {(in_ratio - 1) * 100:+.1f} %); " + measured)
            ok = in_pair <= 1.03
        add(f"{name}: with progress bar ≤ 3 % slower", measured, ok)
    if "big" in r and "small" in r:
        big = max(x["rss_kb"] for x in r["big"]["product"] + r["big"]["product + progress bar"]) / 1024
        small = max(x["rss_kb"] for x in r["small"]["product"] + r["small"]["product + progress bar"]) / 1024
        add("big: peak resident memory ≤ 64 MiB", f"{big:.1f} MiB", big <= 64)
        add("big: peak memory within 10 % of small's", f"{big:.1f} vs {small:.1f} MiB ({(big / small - 1) * 100:+.1f} %)",
            big <= small * 1.10)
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


def markdown(results, loads, meta, pairs=None):
    lines = [f"# Benchmark results", "",
             f"{meta['when']}; {meta['machine']}; {meta['reps']} alternating runs per tool and set"
             f"{' (quick)' if meta['quick'] else ''}. Produced by `bench/run.sh`.", "",
             "The product's time is the job's (`DownloadProductFiles`: manifest fetch, parse and every file),",
             "measured inside its process; a reference tool's time is its whole process.", "",
             "| set | tool | median s | min–max s | ms/file | MB/s | peak RSS MiB |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for row in summarize(results):
        lines.append(f"| {row['set']} | {row['tool']} | {row['median_s']:.3f} | {row['min_s']:.3f}–{row['max_s']:.3f} "
                     f"| {row['ms_per_file']:.3f} | {row['mb_s']:.0f} | {row['rss_mib']:.1f} |")
    lines += ["", "Product process start-up and Qt set-up, not in the times above: "
              + ", ".join(f"{n} {med(t['product'], 'process') - med(t['product']):.3f} s" for n, t in results.items()), ""]
    if pairs:
        lines += ["The job alone, without and with the progress bar alternately in one process:", "",
                  "| set | tool | runs | median s | min s | GUI thread CPU ms |", "|---|---|---:|---:|---:|---:|"]
        for name, p in pairs.items():
            for label, key in (("product", "plain"), ("product + progress bar", "sink")):
                lines.append(f"| {name} | {label} | {len(p[key])} | {statistics.median(p[key]):.3f} | {min(p[key]):.3f} "
                             f"| {statistics.median(p[key + '_gui_cpu']) * 1000:.1f} |")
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
    for goal, measured, ok in goals(results, loads, pairs):
        lines.append(f"| {goal} | {measured} | {ok} |")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="build folder with bench/bench_download and bench/bench_load")
    ap.add_argument("--quick", action="store_true", help="fewer repetitions and smaller loads")
    ap.add_argument("--reps", type=int, help="alternating runs per tool and set")
    ap.add_argument("--sets", default="small,medium,big")
    ap.add_argument("--no-load", action="store_true", help="skip the loader benchmarks")
    ap.add_argument("--results", help="write the markdown table here")
    ap.add_argument("--json", help="write every run here")
    ap.add_argument("--keep", action="store_true", help="keep the served tree and server (debugging)")
    args = ap.parse_args()

    reps = args.reps or (3 if args.quick else 7)
    manifest_lines = 1_000_000
    catalogue_sizes = [1_000, 3_000, 10_000] if args.quick else [10_000, 30_000, 100_000]
    sets = [s for s in args.sets.split(",") if s]

    work = tempfile.mkdtemp(prefix="brevant-bench-", dir=os.environ.get("BENCH_TMP"))
    www = os.path.join(work, "www")
    server = None
    try:
        log(f"generating data in {work}")
        listing = generate_sets(www, sets)
        if not args.no_load:
            generate_load_data(www, manifest_lines, catalogue_sizes, 1000)
        server, port = start_nginx(work, www)
        write_reference_lists(work, port, listing)
        runner = Runner(os.path.abspath(args.build), work, port)

        results = {}
        pairs = {}
        for name in sets:
            tools = {"product": lambda n=name: runner.product(n, False),
                     "product + progress bar": lambda n=name: runner.product(n, True),
                     "curl": lambda n=name: runner.curl(n),
                     "wget": lambda n=name: runner.wget(n)}
            if name == "big":
                tools["curl -o /dev/null"] = lambda n=name: runner.curl_null(n)
                tools["dd 1 GiB write"] = lambda n=name: runner.dd(n)
            # One warm-up round (page cache, connection, first Qt start), not counted.
            for fn in tools.values():
                fn()
            runs = {t: [] for t in tools}
            for rep in range(reps):
                # A B A B …: each round runs every tool once, the order turned by one each round.
                order = list(tools)
                order = order[rep % len(order):] + order[:rep % len(order)]
                for t in order:
                    runs[t].append(tools[t]())
                log(f"{name} round {rep + 1}/{reps}: " + ", ".join(f"{t} {runs[t][-1]['time']:.3f}s" for t in tools))
            results[name] = runs
            pairs[name] = runner.product_pairs(name, 2 * reps)
            p = pairs[name]
            log(f"{name} in-process pairs: product {statistics.median(p['plain']):.3f}s, "
                f"with progress bar {statistics.median(p['sink']):.3f}s")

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

        meta = {"when": time.strftime("%Y-%m-%d"), "quick": args.quick, "reps": reps,
                "machine": f"{os.cpu_count()} CPUs, {os.uname().release}, loopback, nginx sendfile + keep-alive"}
        text = markdown(results, loads, meta, pairs)
        print(text)
        if args.results:
            with open(args.results, "w") as f:
                f.write(text)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"results": results, "pairs": pairs, "loads": loads, "meta": meta}, f, indent=1)
    finally:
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
