#!/usr/bin/python3
"""Idle CPU of the door kit's waits: kitsampler sits in one wait on a
pseudo-terminal while nobody types, and the processor time it uses meanwhile
is measured (a benchmark, not a test: see bench/README.md).

    kit_idle.py <build directory> [--seconds N] [--no-strace]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pexpect

TICKS = os.sysconf("SC_CLK_TCK")

# (what waits, sampler arguments, script; None: the sampler's own menu)
CASES = [
    ("local console, pop-up menu", [], None),
    ("local console, od_get_key", [], "key\n"),
    ("remote terminal, od_input_str", ["--remote"], "input 20\n"),
    ("remote terminal, od_edit_str", ["--remote"], "edit 0x0024 text\n"),
    ("remote terminal, the program's mswait", ["--remote"], "mswait\n"),
]


def cpu_seconds(pid):
    """utime + stime from /proc/<pid>/stat and the run time from schedstat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)
    with open("/proc/%d/schedstat" % pid) as f:
        run_ns = int(f.read().split()[0])
    return ticks / TICKS, run_ns / 1e9


def start(command, arguments, scratch, name, script):
    args = list(arguments)
    if script is not None:
        path = os.path.join(scratch, name + ".script")
        with open(path, "w") as f:
            f.write(script)
        args += ["--script", path]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    child = pexpect.spawn(command[0], command[1:] + args, dimensions=(27, 80), env=env)
    deadline = time.time() + 30
    while time.time() < deadline:  # let it draw and settle into its wait
        try:
            child.read_nonblocking(65536, timeout=0.5)
        except pexpect.TIMEOUT:
            break
    return child


def measure(program, arguments, scratch, name, script, seconds):
    child = start([program], arguments, scratch, name, script)
    ticks0, run0 = cpu_seconds(child.pid)
    start_time = time.monotonic()
    time.sleep(seconds)
    ticks1, run1 = cpu_seconds(child.pid)
    elapsed = time.monotonic() - start_time
    child.close(force=True)
    return 100 * (ticks1 - ticks0) / elapsed, 100 * (run1 - run0) / elapsed


def syscalls(program, arguments, scratch, name, script, seconds):
    """The sampler's system calls while idle, counted by strace."""
    counts = os.path.join(scratch, name + ".strace")
    child = start(["strace", "-f", "-c", "-o", counts, program], arguments, scratch, name, script)
    time.sleep(seconds)
    with open("/proc/%d/task/%d/children" % (child.pid, child.pid)) as f:
        sampler = int(f.read().split()[0])
    os.kill(sampler, 1)  # SIGHUP: the kit ends the visit and strace writes its table
    child.expect(pexpect.EOF, timeout=30)
    child.close()
    table = {}
    with open(counts) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and re.match(r"^[\d.]+$", parts[0]) and parts[-1] != "total":
                table[parts[-1]] = int(parts[3])
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--no-strace", action="store_true")
    options = parser.parse_args()
    program = os.path.abspath(os.path.join(options.build, "kitsampler"))
    use_strace = not options.no_strace and shutil.which("strace") is not None
    scratch = tempfile.mkdtemp(prefix="kitidle")
    try:
        print("Idle for %g s each; CPU as a percentage of one core." % options.seconds)
        print("%-40s %10s %12s" % ("wait", "stat CPU%", "sched CPU%"))
        for name, arguments, script in CASES:
            stem = re.sub(r"\W+", "_", name)
            stat, sched = measure(program, arguments, scratch, stem, script, options.seconds)
            print("%-40s %10.3f %12.4f" % (name, stat, sched))
        if use_strace:
            print("\nSystem calls while idle (strace -c over start-up plus %g s, then the hang-up):" %
                  options.seconds)
            for name, arguments, script in CASES:
                stem = re.sub(r"\W+", "_", name)
                idle = syscalls(program, arguments, scratch, stem, script, options.seconds)
                # strace counts from the start: what a run without the idle
                # time counts is start-up and exit, and is taken off.
                base = syscalls(program, arguments, scratch, stem + "_0", script, 0)
                extra = {k: idle.get(k, 0) - base.get(k, 0) for k in idle}
                busy = sorted(((n, k) for k, n in extra.items() if n > 0), reverse=True)
                per_second = sum(n for n, _ in busy) / options.seconds
                print("  %-38s %6.2f calls/s: %s" % (name, per_second,
                                                     ", ".join("%s %d" % (k, n) for n, k in busy[:6]) or "none"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
