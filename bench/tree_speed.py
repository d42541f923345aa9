#!/usr/bin/python3
"""How long `hdrmend check -r` takes over a folder tree of many small tables, and the memory
it holds, against `find TREE -name '*.dbf' -exec cat {} +` over the same tree.

For each count of --tables (100,000 and 1,000,000 by default) it makes a tree in a scratch
folder under /tmp (folders of 1,000 tables in folders of 100 folders, each table a sound
dBASE III table of 1 to 4 fields and 3 to 30 records, a few hundred bytes, every hundredth
one with its count wiped), then times, interleaved over --rounds rounds after one run of each
to warm the caches:

    find TREE -name '*.dbf' -exec cat {} + > /dev/null
    hdrmend check -r TREE --brief > /dev/null
    hdrmend check -r TREE > /dev/null            (the full report of every table)
    hdrmend check -r TREE --json > /dev/null

and prints the median and best of each, the time a table, the ratio to find and cat, and the
most memory each run held (its peak resident set, VmHWM, read while it runs). The tree is
deleted at the end, also when the run fails.

This is a benchmark, not a test: compare its times only between runs on one machine.

Usage: bench/tree_speed.py [--tables N[,N...]] [--rounds N] [--jobs N] [BINARY]
  (default: build/hdrmend, with as many threads as the processors it may use)
"""

import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from check_speed import dbase_table, random_field  # noqa: E402

TABLES_A_FOLDER = 1000
FOLDERS_A_FOLDER = 100


def make_tree(root, count, seed):
    """`count` tables under `root`; gives how many have their count wiped."""
    rng = random.Random(seed)
    # A few hundred shapes of table, written over and over: the tree is made in seconds.
    shapes = []
    for _ in range(300):
        fields = [random_field(rng, number) for number in range(rng.randint(1, 4))]
        shapes.append(dbase_table(rng, fields, rng.randint(3, 30)))
    wiped = 0
    for number in range(count):
        folder = os.path.join(root, 'g%03d' % (number // (TABLES_A_FOLDER * FOLDERS_A_FOLDER)),
                              'f%03d' % (number // TABLES_A_FOLDER % FOLDERS_A_FOLDER))
        if number % TABLES_A_FOLDER == 0:
            os.makedirs(folder)
        data = shapes[number % len(shapes)]
        if number % 100 == 99:
            data = data[:4] + struct.pack('<I', 0) + data[8:]
            wiped += 1
        with open(os.path.join(folder, 't%04d.dbf' % (number % TABLES_A_FOLDER)), 'wb') as out:
            out.write(data)
    return wiped


def high_water(pid):
    """The most memory the process has held so far (VmHWM, KiB), or 0 once it is gone."""
    try:
        with open('/proc/%d/status' % pid) as status:
            for line in status:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed(command):
    """The run's seconds, its exit status and its peak resident set in KiB. The peak is read
    from /proc every few milliseconds while it runs (wait4's ru_maxrss would count the memory
    of the Python process it was forked from, which survives the exec)."""
    with open(os.devnull, 'wb') as null:
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=null, stderr=subprocess.PIPE)
        peak = 0
        while process.poll() is None:
            peak = max(peak, high_water(process.pid))
            time.sleep(0.005)
        seconds = time.perf_counter() - started
        errors = process.stderr.read()
        process.stderr.close()
    return seconds, process.returncode, peak, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--tables', default='100000,1000000')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--jobs', type=int)
    parser.add_argument('--seed', type=int, default=32)
    parser.add_argument('binary', nargs='?', default=os.path.join(ROOT, 'build', 'hdrmend'))
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    jobs = ['-j', str(arguments.jobs)] if arguments.jobs else []
    print('processors this run may use: %d' % len(os.sched_getaffinity(0)))
    for count in [int(text) for text in arguments.tables.split(',')]:
        scratch = tempfile.mkdtemp(prefix='hdrmend-tree-bench-', dir='/tmp')
        try:
            started = time.perf_counter()
            wiped = make_tree(scratch, count, arguments.seed)
            print('\n%d tables (%d with the count wiped) made in %.1f s under %s' % (
                count, wiped, time.perf_counter() - started, scratch))
            commands = {
                'find -exec cat': ['find', scratch, '-name', '*.dbf', '-exec', 'cat', '{}', '+'],
                'check -r --brief': [binary, 'check', '-r', scratch, '--brief'] + jobs,
                'check -r': [binary, 'check', '-r', scratch] + jobs,
                'check -r --json': [binary, 'check', '-r', scratch, '--json'] + jobs,
            }
            times = {name: [] for name in commands}
            memory = {name: 0 for name in commands}
            for round_number in range(arguments.rounds + 1):
                names = list(commands)
                if round_number % 2:
                    names.reverse()
                for name in names:
                    seconds, status, peak, errors = timed(commands[name])
                    wanted = 0 if name.startswith('find') else 1
                    if status != wanted:
                        sys.exit('%s ended with %d, not %d: %s' % (name, status, wanted,
                                                                    errors[:400]))
                    if round_number:  # the first round only warms the caches
                        times[name].append(seconds)
                    memory[name] = max(memory[name], peak)
            base = statistics.median(times['find -exec cat'])
            print('%-18s %10s %10s %12s %10s %12s' % ('', 'median', 'best', 'a table',
                                                     'vs find', 'peak memory'))
            for name in commands:
                median = statistics.median(times[name])
                print('%-18s %9.3fs %9.3fs %10.2fus %9.2fx %9.1f MiB' % (
                    name, median, min(times[name]), median / count * 1e6, median / base,
                    memory[name] / 1024))
        finally:
            started = time.perf_counter()
            shutil.rmtree(scratch)
            print('tree deleted in %.1f s' % (time.perf_counter() - started))


if __name__ == '__main__':
    main()
