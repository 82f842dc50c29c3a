#!/usr/bin/python3
"""What checking a file's SHA-256 costs the big-file download.

Needs the benchmark data served (BENCH_PORT=P bench/run.sh --serve --sets big)
and its www folder. Writes a second manifest of the same 1 GiB file that
carries its digest, then runs the job (bench_download, the dialog as sink, a
fresh process each) alternately on the manifest without and with the digest,
the side that runs first turned each round; each output is deleted and the
disk synced before the next run. Prints every time, the medians and their
ratio, the process CPU, and the load average before and after.

Usage: bench/digest_cost.py --build build/bench --port P --www DIR [--rounds 6]
"""
import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--port", required=True)
    ap.add_argument("--www", required=True)
    ap.add_argument("--rounds", type=int, default=6)
    args = ap.parse_args()

    bench = os.path.join(args.www, "bench")
    plain = open(os.path.join(bench, "big-manifest.txt"), newline="").read()
    digest = hashlib.sha256()
    with open(os.path.join(bench, "big", "big.bin"), "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    hashed = plain.replace("big\\big.bin\r\n", "big\\big.bin;sha256:" + digest.hexdigest() + "\r\n")
    assert hashed != plain, "the big manifest has no big\\big.bin line"
    with open(os.path.join(bench, "big-digest-manifest.txt"), "w", newline="") as f:
        f.write(hashed)

    program = os.path.join(args.build, "bench", "bench_download")
    times = {"without digest": [], "with digest": []}
    cpus = {"without digest": [], "with digest": []}
    manifests = {"without digest": "big-manifest.txt", "with digest": "big-digest-manifest.txt"}
    load_before = os.getloadavg()
    for round_ in range(args.rounds + 1):
        order = ["without digest", "with digest"]
        if round_ % 2:
            order.reverse()
        for kind in order:
            dest = tempfile.mkdtemp(prefix="brevant-digest-", dir=os.environ.get("BENCH_TMP", "/tmp"))
            child = subprocess.Popen([program, "--host", f"127.0.0.1:{args.port}", "--base", "/bench/",
                                      "--manifest", manifests[kind], "--dest", dest, "--sink"],
                                     env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                     stdout=subprocess.PIPE, text=True)
            stdout = child.stdout.read()
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            assert child.returncode == 0, stdout
            result = json.loads(stdout)
            assert result["ok"] and result["bytes"] == 1 << 30, stdout
            cpu = usage.ru_utime + usage.ru_stime
            shutil.rmtree(dest)
            os.sync()
            if round_ > 0:  # the first round warms up
                times[kind].append(result["job_s"])
                cpus[kind].append(cpu)
                print(f"round {round_} {kind}: {result['job_s']:.3f} s, process CPU {cpu:.3f} s", flush=True)
    load_after = os.getloadavg()
    plain_median = statistics.median(times["without digest"])
    hashed_median = statistics.median(times["with digest"])
    print(f"median without digest {plain_median:.3f} s, with digest {hashed_median:.3f} s, "
          f"ratio {hashed_median / plain_median:.3f}")
    print(f"median process CPU without digest {statistics.median(cpus['without digest']):.3f} s, "
          f"with digest {statistics.median(cpus['with digest']):.3f} s")
    print(f"load average before {load_before[0]:.2f}, after {load_after[0]:.2f}")


if __name__ == "__main__":
    main()
