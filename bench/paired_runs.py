#!/usr/bin/env python3
"""Times two commands in turn, A B A B ..., and prints the ratio A/B of each
pair's wall and CPU time: on a machine whose speed drifts, a pair's two runs
see the same conditions, so the median of the ratios is worth reading where
single times are not.

    paired_runs.py [-i] RUNS 'COMMAND A' 'COMMAND B'

Each command is split as a shell splits words and run without a shell, its
output thrown away. A command that ends unsuccessfully stops the timing,
unless -i is given (a run that is meant to fail, a cancelled selection say). CPU time is the user and system time of the command and
of every process it waited for, as wait4 reports it. Three runs of each come
first and are not counted.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


IGNORE_STATUS = False


def run_once(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0 and not IGNORE_STATUS:
        sys.exit(f"{shlex.join(argv)} ended with {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def spread(values, digits):
    return " / ".join(f"{v:.{digits}f}" for v in (min(values), statistics.median(values), max(values)))


def main():
    global IGNORE_STATUS
    if len(sys.argv) > 1 and sys.argv[1] == "-i":
        IGNORE_STATUS = True
        del sys.argv[1]
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    a, b = shlex.split(sys.argv[2]), shlex.split(sys.argv[3])
    for _ in range(3):
        run_once(a)
        run_once(b)
    walls_a, walls_b, cpus_a, cpus_b = [], [], [], []
    for _ in range(runs):
        wall, cpu = run_once(a)
        walls_a.append(wall)
        cpus_a.append(cpu)
        wall, cpu = run_once(b)
        walls_b.append(wall)
        cpus_b.append(cpu)
    print(f"A: {sys.argv[2]}\nB: {sys.argv[3]}\n{runs} pairs; min / median / max")
    print(f"  A wall ms  {spread([w * 1000 for w in walls_a], 1)}")
    print(f"  B wall ms  {spread([w * 1000 for w in walls_b], 1)}")
    print(f"  A/B wall   {spread([x / y for x, y in zip(walls_a, walls_b)], 3)}")
    # A run shorter than the clock's tick can show no CPU time at all.
    if all(c > 0 for c in cpus_b):
        print(f"  A/B cpu    {spread([x / y for x, y in zip(cpus_a, cpus_b)], 3)}")


if __name__ == "__main__":
    main()
