#!/usr/bin/env python3
"""Helpers of the fusion benchmark (bench/fusion_bench.sh).

    run_measured.py io IO-FILE COMMAND [ARG...]
        Runs the command and writes the I/O counters of its process to IO-FILE once it has
        ended.  Meant to run under /usr/bin/time -v, which then reports the command's times and
        peak memory (this wrapper adds a Python start-up, some 20 ms and 10 MB, both far below a
        fusion run).  The counters are read from /proc while the process is a zombie, so they
        are its own and complete: rchar and wchar count every byte it read or wrote through
        system calls, the swap files included.  Exits with the command's status.

    run_measured.py stages COMMAND [ARG...]
        Runs the command (a quiven run at --verbose=2 or more) and times its progress lines as
        they arrive on the standard error stream; prints the wall time spent per stage, and the
        same summed into four stages (load and weights, image pyramids, weight pyramids and
        accumulation, collapse and export).

    run_measured.py report LABEL INPUT-BYTES OUTPUT-FILE TIME-FILE:IO-FILE...
        Prints one line of figures of the run of least wall time among the repeated runs of
        one command, and the wall times of all of them.  Swap traffic is what the process read
        beyond its inputs and wrote beyond its result (the few kilobytes of TIFF headers read
        twice and of messages are within the rounding); INPUT-BYTES 0 leaves it out, for a run
        that is not quiven.
"""
import os
import re
import select
import subprocess
import sys
import time


def run_io(io_file, command):
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{pid}/io") as counters, open(io_file, "w") as out:
        out.write(counters.read())
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def parse_time_file(path):
    figures = {}
    for line in open(path):
        key, _, value = line.strip().rpartition(": ")
        if key.startswith("Elapsed (wall clock)"):
            seconds = 0.0
            for part in value.split(":"):
                seconds = seconds * 60 + float(part)
            figures["wall"] = seconds
        elif key == "User time (seconds)":
            figures["user"] = float(value)
        elif key == "System time (seconds)":
            figures["sys"] = float(value)
        elif key == "Maximum resident set size (kbytes)":
            figures["peak_mib"] = int(value) / 1024.0
        elif key == "Exit status":
            figures["status"] = int(value)
    return figures


def report(label, input_bytes, output_file, runs):
    measured = []
    for run in runs:
        time_file, io_file = run.split(":")
        figures = parse_time_file(time_file)
        figures["io"] = dict(line.split(": ") for line in open(io_file).read().split("\n") if ": " in line)
        measured.append(figures)
    f = min(measured, key=lambda m: m["wall"])
    output_bytes = os.path.getsize(output_file) if os.path.exists(output_file) else 0
    swap = ""
    if int(input_bytes) > 0:
        swap_read = max(0, int(f["io"]["rchar"]) - int(input_bytes))
        swap_written = max(0, int(f["io"]["wchar"]) - output_bytes)
        swap = f" swap_written={swap_written / 1048576:.0f}MiB swap_read={swap_read / 1048576:.0f}MiB"
    walls = " ".join(f"{m['wall']:.2f}" for m in measured)
    print(f"{label:<22} status={f.get('status', '?')} wall={f['wall']:.2f}s user={f['user']:.2f}s "
          f"sys={f['sys']:.2f}s peak={f['peak_mib']:.0f}MiB{swap} (walls {walls})")


# The progress lines that begin a stage; every other line belongs to the stage it appears in.
STAGE_LINES = ("loading next image", "creating hard blend mask", "generating Gaussian pyramid",
               "generating Laplacian pyramid", "collapsing Laplacian pyramid")


# The four stages of the per-stage table: the labels above that each one sums.
STAGE_GROUPS = (
    ("load and weights", ("start-up + inspection", "load + weight", "creating hard blend mask")),
    ("image pyramids", ("image Gaussian pyramid", "generating Laplacian pyramid")),
    ("weight pyramids and accumulation", ("weight pyramid + accumulate",)),
    ("collapse and export", ("collapsing Laplacian pyramid",)),
)


def stages(command):
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    start = time.monotonic()
    segments = [("start-up + inspection", 0.0)]  # (label, start time)
    buffered = b""
    previous = None
    line = re.compile(rb"quiven: (?:info: )?([^:\n]*)[:\n]")
    fd = process.stderr.fileno()
    while True:
        select.select([fd], [], [])
        chunk = os.read(fd, 65536)
        now = time.monotonic() - start
        if not chunk:
            break
        buffered += chunk
        pos = 0
        for match in line.finditer(buffered):
            label = match.group(1).decode(errors="replace").strip()
            pos = match.end()
            if not label.startswith(STAGE_LINES):
                continue  # a message within the current stage
            # The Gaussian pyramid that follows a Laplacian one is the weight's; the time up to
            # the next line also holds the weighting and the accumulation into the result.
            if label.startswith("generating Gaussian") and previous == "generating Laplacian pyramid":
                label = "weight pyramid + accumulate"
            elif label == "generating Gaussian pyramid":
                label = "image Gaussian pyramid"
            elif label == "loading next image":
                label = "load + weight"
            segments.append((label, now))
            previous = match.group(1).decode(errors="replace").strip()
        tail = buffered[pos:]
        cut = tail.rfind(b"quiven:")
        buffered = tail[cut:] if cut >= 0 else tail[-8:]
    process.wait()
    end = time.monotonic() - start
    totals = {}
    for i, (label, begin) in enumerate(segments):
        finish = segments[i + 1][1] if i + 1 < len(segments) else end
        total, count = totals.get(label, (0.0, 0))
        totals[label] = (total + finish - begin, count + 1)
    print(f"stages of one run (wall {end:.2f}s, status {process.returncode}):")
    for label, (total, count) in totals.items():
        print(f"  {label:<40} {total:8.2f}s  {100 * total / end:5.1f}%  ({count}x)")
    print("the same in four stages:")
    for stage, labels in STAGE_GROUPS:
        total = sum(totals.get(label, (0.0, 0))[0] for label in labels)
        print(f"  {stage:<40} {total:8.2f}s  {100 * total / end:5.1f}%")
    return process.returncode


def main():
    mode = sys.argv[1]
    if mode == "io":
        sys.exit(run_io(sys.argv[2], sys.argv[3:]))
    if mode == "stages":
        sys.exit(stages(sys.argv[2:]))
    if mode == "report":
        report(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
        return
    sys.exit("run_measured.py: unknown mode " + mode)


if __name__ == "__main__":
    main()
