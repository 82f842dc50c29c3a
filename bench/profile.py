#!/usr/bin/python3
"""Where a job's time goes, through the real window: one job of the served
small (or big) set with the process's threads counted from /proc, and
optionally perf stat, perf record or strace attached for exactly the span
from the chooser's answer to the completion box.

Serve the data first:   BENCH_PORT=18849 bench/run.sh --serve --sets small,big &
then:                   /usr/bin/python3 bench/profile.py --build build/bench --set small [--strace] [--perf-stat] [--perf-record]
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """tid -> (name, cpu seconds, voluntary, involuntary context switches) of each live thread."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        out[int(tid)] = (head.split("(", 1)[1], (int(fields[11]) + int(fields[12])) / TICK,
                         int(status["voluntary_ctxt_switches"]), int(status["nonvoluntary_ctxt_switches"]))
    return out


def process_totals(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Attach:
    """Tools started on the process before the answer and stopped at the box."""

    def __init__(self, args, out):
        self.args = args
        self.out = out
        self.procs = []
        self.before = self.total_before = None

    def _perf(self, argv, name):
        """perf started with its events off; on only once it says so, through its control fifos."""
        ctl, ack = (os.path.join(self.out, f"{name}.{k}") for k in ("ctl", "ack"))
        for path in (ctl, ack):
            if os.path.exists(path):
                os.unlink(path)
            os.mkfifo(path)
        proc = subprocess.Popen(argv[:2] + ["-D", "-1", "--control", f"fifo:{ctl},{ack}"] + argv[2:],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        self.controls.append((open(ctl, "w"), open(ack)))

    def _control(self, command):
        for ctl, ack in self.controls:
            ctl.write(command + "\n")
            ctl.flush()
            ack.readline()

    def start(self, pid):
        a = self.args
        self.controls = []
        if a.strace:
            self.procs.append(subprocess.Popen(["strace", "-f", "-qq", "-p", str(pid), "-o",
                                                os.path.join(self.out, "strace.txt")], stderr=subprocess.DEVNULL))
            time.sleep(1.0)  # attached to every thread before the answer
        if a.perf_stat:
            self._perf(["perf", "stat", "-p", str(pid), "-x", ";", "-o", os.path.join(self.out, "perf-stat.txt"),
                        "-e", "task-clock,context-switches,cpu-migrations,page-faults"], "stat")
        if a.perf_record:
            self._perf(["perf", "record", "-F", str(a.frequency), "--call-graph", a.call_graph, "-p", str(pid), "-o",
                        os.path.join(self.out, "perf.data")], "record")
        self._control("enable")
        self.before = threads(pid)
        self.total_before = process_totals(pid)

    def stop(self, pid):
        self.after = threads(pid)
        self.total_after = process_totals(pid)
        self._control("disable")
        for p in self.procs:
            p.send_signal(signal.SIGINT)
        for p in self.procs:
            p.wait(timeout=300)
        for ctl, ack in self.controls:
            ctl.close()
            ack.close()


def report_threads(att, files):
    gui_pid = min(att.after)
    lines = ["| thread | CPU ms | µs/file | voluntary switches/file | involuntary/file |", "|---|---:|---:|---:|---:|"]
    live = 0.0
    for tid, (name, cpu, vol, invol) in sorted(att.after.items()):
        b = att.before.get(tid, (name, 0.0, 0, 0))
        d = cpu - b[1]
        live += d
        if d == 0 and vol == b[2]:
            continue
        label = "GUI (runs the job)" if tid == gui_pid else f"{name} {tid}"
        lines.append(f"| {label} | {d * 1000:.0f} | {d / files * 1e6:.1f} | {(vol - b[2]) / files:.2f} "
                     f"| {(invol - b[3]) / files:.2f} |")
    total = att.total_after - att.total_before
    ended = total - live
    lines.append(f"| threads that ended (workers) | {ended * 1000:.0f} | {ended / files * 1e6:.1f} | | |")
    lines.append(f"| whole process | {total * 1000:.0f} | {total / files * 1e6:.1f} | | |")
    return "\n".join(lines)


def report_strace(path, gui_pid, files):
    calls = {"GUI": collections.Counter(), "others": collections.Counter()}
    pattern = re.compile(r"^(\d+)\s+(?:<\.\.\. )?(\w+)")
    with open(path, errors="replace") as f:
        for line in f:
            m = pattern.match(line)
            if not m or "resumed>" in line and "<..." in line:
                continue
            who = "GUI" if int(m.group(1)) == gui_pid else "others"
            calls[who][m.group(2)] += 1
    lines = ["| thread | syscalls/file | the most frequent, per file |", "|---|---:|---|"]
    for who, c in calls.items():
        total = sum(c.values())
        top = ", ".join(f"{name} {n / files:.2f}" for name, n in c.most_common(14))
        lines.append(f"| {who} | {total / files:.1f} | {top} |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", help="build folder whose app/brevant runs")
    ap.add_argument("--brevant", help="or this binary (its built-in host must be the served port)")
    ap.add_argument("--set", default="small", choices=("small", "big"))
    ap.add_argument("--files", type=int, default=0, help="files in the set (default: 20,000 small, 1 big)")
    ap.add_argument("--strace", action="store_true")
    ap.add_argument("--perf-stat", action="store_true")
    ap.add_argument("--perf-record", action="store_true")
    ap.add_argument("--call-graph", default="fp",
                    help="perf's unwinding: fp, or dwarf for a release build without frame pointers")
    ap.add_argument("--frequency", type=int, default=4999, help="perf record's samples a second")
    ap.add_argument("--out", default=None, help="keep perf.data, strace.txt here")
    args = ap.parse_args()
    files = args.files or (20000 if args.set == "small" else 1)

    out = args.out or tempfile.mkdtemp(prefix="brevant-profile-")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="brevant-profile-job-")
    dest = os.path.join(work, "My Product")
    os.makedirs(dest)
    env = dict(os.environ, TMPDIR=work, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    xserver = window.XServer()
    brevant = args.brevant or os.path.join(os.path.abspath(args.build), "app", "brevant")
    w = window.Window(xserver, brevant, env)
    att = Attach(args, out)
    try:
        r = w.run_job("cd" if args.set == "small" else "product", dest, on_answer=att.start, on_box=att.stop)
    finally:
        w.close()
        xserver.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"job: {r['time']:.3f} s, process CPU {r['cpu']:.3f} s, peak RSS {r['rss_kb'] / 1024:.1f} MiB, "
          f"{files} files\n")
    print(report_threads(att, files))
    if args.perf_stat:
        print("\nperf stat (whole process, the job's span):\n")
        with open(os.path.join(out, "perf-stat.txt")) as f:
            for line in f:
                parts = line.strip().split(";")
                if len(parts) > 3 and parts[0] and parts[0][0].isdigit():
                    v = float(parts[0])
                    print(f"- {parts[2]}: {v:,.0f} ({v / files:,.2f} a file)")
    if args.strace:
        print()
        print(report_strace(os.path.join(out, "strace.txt"), min(att.after), files))
    if args.perf_record:
        print(f"\nperf data: {out}/perf.data")


if __name__ == "__main__":
    main()
