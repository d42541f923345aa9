#!/usr/bin/python3
"""How long `hdrmend check` takes over many small tables, against `cat` over the same files.

Makes --tables small dBASE III tables (5,000 by default: 1 to 6 fields of the types C, N, D
and L, 5 to 200 records, a few KiB each) in a temporary folder, then times, side by side,

    hdrmend check FILES... > /dev/null        and        cat FILES... > /dev/null

with the same file list, split into the same batches where one argument list would be too
long. Each program goes over all the batches once a round; the rounds are interleaved (the
order of the programs turns from round to round), all on one processor, after one round of
each to warm the caches. It prints the median and the best round of each program, the time a
file, and the ratio of each binary to cat. Before the timed rounds each binary's run is
checked to report every table sound and cat's to give every byte.

With --calls (it needs strace) it also counts the system calls a file of each program, by
name, and the system calls and bytes read of a check of a 1 GiB table (sparse, its first and
last records written) against a 300 KiB one and a few-KiB one: a large table must cost the
same as any other above the size that is read whole.

This is a benchmark, not a test: compare its times only between runs on one machine.

Usage: bench/check_speed.py [--tables N] [--rounds N] [--seed N] [--calls] [BINARY ...]
  (default: build/hdrmend; several binaries are timed in the same interleaved rounds)
"""

import argparse
import collections
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CAT = '/bin/cat'


# --- Tables ----------------------------------------------------------------------------------

def random_field(rng, number):
    """A field descriptor's name, type, length and decimals, as dBASE III allows them."""
    kind = rng.choice('CCNNDL')
    name = b'F%d_%s' % (number, kind.encode())
    if kind == 'C':
        return name, kind, rng.randint(1, 30), 0
    if kind == 'N':
        length = rng.randint(1, 12)
        return name, kind, length, rng.randint(0, length - 2) if length > 2 else 0
    return name, kind, 8 if kind == 'D' else 1, 0


def field_bytes(rng, kind, length):
    if kind == 'C':
        return bytes(rng.choice(b'ABCDEFGHIJKLMNOPQRSTUVWXYZ ') for _ in range(length))
    if kind == 'N':
        return str(rng.randint(0, 10 ** min(length, 9) - 1)).rjust(length).encode()
    if kind == 'D':
        return b'%04d%02d%02d' % (rng.randint(1980, 2026), rng.randint(1, 12), rng.randint(1, 28))
    return rng.choice(b'TF?').to_bytes(1, 'little')


def dbase_table(rng, fields, records):
    """A sound dBASE III table: the 32-byte header, a 32-byte descriptor a field, the end mark
    0D, then the records, each behind its blank deletion flag, and the end-of-file byte 1A."""
    header_length = 32 * len(fields) + 33
    record_length = 1 + sum(length for _, _, length, _ in fields)
    head = bytearray(header_length)
    head[0:4] = bytes([0x03, 126, 12, 22])
    struct.pack_into('<IHH', head, 4, records, header_length, record_length)
    for number, (name, kind, length, decimals) in enumerate(fields):
        at = 32 + 32 * number
        head[at:at + len(name)] = name
        head[at + 11] = ord(kind)
        head[at + 16] = length
        head[at + 17] = decimals
    head[32 + 32 * len(fields)] = 0x0D
    # A few distinct records repeated: enough for the check, and quick to make by the thousand.
    samples = [b' ' + b''.join(field_bytes(rng, kind, length) for _, kind, length, _ in fields)
               for _ in range(4)]
    body = b''.join(samples[record % len(samples)] for record in range(records))
    return bytes(head) + body + b'\x1a'


def make_tables(folder, count, seed):
    """`count` tables T00001.DBF... in `folder`; their names and their total size."""
    rng = random.Random(seed)
    names, total = [], 0
    for number in range(1, count + 1):
        fields = [random_field(rng, field) for field in range(1, rng.randint(1, 6) + 1)]
        table = dbase_table(rng, fields, rng.randint(5, 200))
        name = 'T%05d.DBF' % number
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(table)
        names.append(name)
        total += len(table)
    return names, total


def make_large_tables(folder):
    """LARGE.DBF of 1 GiB (its first and last 100 records written, the rest a hole of zero
    bytes, as the sampled flags allow), MEDIUM.DBF of about 300 KiB and SMALL.DBF of 50
    records, all of the same fields."""
    rng = random.Random(1)
    fields = [(b'NAME', 'C', 20, 0), (b'AMOUNT', 'N', 10, 2), (b'WHEN', 'D', 8, 0)]
    record_length = 1 + 20 + 10 + 8
    head_length = 32 * len(fields) + 33
    records = ((1 << 30) - head_length - 1) // record_length
    table = bytearray(dbase_table(rng, fields, 100))
    struct.pack_into('<I', table, 4, records)
    with open(os.path.join(folder, 'LARGE.DBF'), 'wb') as out:
        out.write(table[:-1])
        out.seek(head_length + (records - 100) * record_length)
        out.write(table[head_length:])
    with open(os.path.join(folder, 'MEDIUM.DBF'), 'wb') as out:
        out.write(dbase_table(rng, fields, 300 * 1024 // record_length))
    with open(os.path.join(folder, 'SMALL.DBF'), 'wb') as out:
        out.write(dbase_table(rng, fields, 50))
    return ['LARGE.DBF', 'MEDIUM.DBF', 'SMALL.DBF']


def batches_of(names, program_length):
    """The names in order, in argument lists that each fit well within the system's limit."""
    environment = sum(len(name) + len(value) + 2 + 8 for name, value in os.environ.items())
    room = min(os.sysconf('SC_ARG_MAX') // 2, 1 << 20) - environment - program_length - 64
    batches, batch, used = [], [], 0
    for name in names:
        cost = len(name) + 1 + 8  # the string and its pointer
        if batch and used + cost > room:
            batches.append(batch)
            batch, used = [], 0
        batch.append(name)
        used += cost
    if batch:
        batches.append(batch)
    return batches


# --- Runs ------------------------------------------------------------------------------------

def command_of(program, batch):
    return [CAT, *batch] if program == CAT else [program, 'check', *batch]


def timed_round(program, batches, folder):
    """Seconds for the program over every batch, its output to /dev/null."""
    start = time.perf_counter()
    for batch in batches:
        subprocess.run(command_of(program, batch), cwd=folder, stdout=subprocess.DEVNULL,
                       check=program == CAT)
    return time.perf_counter() - start


def check_outputs(programs, batches, folder, count, total):
    """Each binary reports every table sound (status 0), and cat gives every byte."""
    for program in programs:
        produced, verdicts = 0, 0
        for batch in batches:
            run = subprocess.run(command_of(program, batch), cwd=folder, capture_output=True)
            if run.returncode != 0:
                sys.exit('%s: status %d over a batch of sound tables: %s' % (
                    program, run.returncode, run.stderr.decode(errors='replace')[:500]))
            produced += len(run.stdout)
            verdicts += run.stdout.count(b'  verdict: sound\n')
        if program == CAT and produced != total:
            sys.exit('cat gave %d bytes of %d' % (produced, total))
        if program != CAT and verdicts != count:
            sys.exit('%s: %d of %d tables reported sound' % (program, verdicts, count))


def traced_calls(command, folder, trace):
    """The system calls of the command under strace -f, as (name, arguments, result)."""
    subprocess.run(['strace', '-f', '-qq', '-o', trace, *command], cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    calls = []
    line_pattern = re.compile(r'^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+|\?)')
    with open(trace) as log:
        for line in log:
            found = line_pattern.match(line)
            if found:
                result = int(found.group(3)) if found.group(3) != '?' else 0
                calls.append((found.group(1), found.group(2), result))
    return calls


def bytes_read(calls):
    return sum(result for name, _, result in calls
               if name in ('read', 'pread64') and result > 0)


def print_calls_a_file(programs, batch, folder, scratch):
    """Each program's system calls over `batch`, less those of a run over one table, a file."""
    print('system calls a file (strace -f over %d tables, less a run over one):' % len(batch))
    for program in programs:
        trace = os.path.join(scratch, 'trace.log')
        many = collections.Counter(name for name, _, _ in
                                   traced_calls(command_of(program, batch), folder, trace))
        one = collections.Counter(name for name, _, _ in
                                  traced_calls(command_of(program, batch[:1]), folder, trace))
        per_file = {name: (many[name] - one[name]) / (len(batch) - 1) for name in many}
        shown = ', '.join('%s %.2f' % (name, per_file[name])
                          for name in sorted(per_file, key=lambda name: -per_file[name])
                          if per_file[name] >= 0.005)
        print('  %-40s %5.2f: %s' % (program, sum(per_file.values()), shown))


def print_large_table_costs(binaries, scratch):
    folder = os.path.join(scratch, 'large')
    os.mkdir(folder)
    names = make_large_tables(folder)
    print('a check of one table: system calls, bytes read (from the open of the table on):')
    for binary in binaries:
        figures = []
        for name in names:
            calls = traced_calls([binary, 'check', name], folder, os.path.join(scratch, 't.log'))
            opened = next(index for index, (call, arguments, _) in enumerate(calls)
                          if call == 'openat' and name in arguments)
            size = os.path.getsize(os.path.join(folder, name))
            figures.append('%s (%d bytes) %d, %d' % (
                name, size, len(calls) - opened, bytes_read(calls[opened:])))
        print('  %s\n    %s' % (binary, '\n    '.join(figures)))


# --- Main ------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('binaries', nargs='*', metavar='BINARY',
                        default=[os.path.join(ROOT, 'build', 'hdrmend')],
                        help='hdrmend binaries to time (builds of several revisions, say)')
    parser.add_argument('--tables', type=int, default=5000, help='tables to make')
    parser.add_argument('--rounds', type=int, default=15, help='timed rounds of each program')
    parser.add_argument('--seed', type=int, default=20261222, help='seed of the tables')
    parser.add_argument('--calls', action='store_true',
                        help='count the system calls too (needs strace)')
    options = parser.parse_args()
    binaries = [os.path.abspath(binary) for binary in options.binaries]
    programs = [CAT] + binaries

    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, 'tables')
        os.mkdir(folder)
        names, total = make_tables(folder, options.tables, options.seed)
        batches = batches_of(names, max(len(program) + 6 for program in programs))
        print('%d tables, %d bytes (%.0f a table), in %d batch%s' % (
            len(names), total, total / len(names), len(batches),
            '' if len(batches) == 1 else 'es'))
        check_outputs(programs, batches, folder, len(names), total)
        if options.calls:
            print_calls_a_file(programs, batches[0][:1000], folder, scratch)
            print_large_table_costs(binaries, scratch)

        # One processor for this process and the programs, so that moves between processors
        # and their caches do not enter the times.
        cpu = max(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {cpu})
        for program in programs:
            timed_round(program, batches, folder)
        times = collections.defaultdict(list)
        for round_number in range(options.rounds):
            turn = round_number % len(programs)
            for program in programs[turn:] + programs[:turn]:
                times[program].append(timed_round(program, batches, folder))

    print('times over %d rounds of each, on processor %d (ms), median (best), and a file (us):'
          % (options.rounds, cpu))
    cat_median, cat_best = statistics.median(times[CAT]), min(times[CAT])
    for program in programs:
        median, best = statistics.median(times[program]), min(times[program])
        ratio = '' if program == CAT else '   %.2fx cat (best %.2fx)' % (
            median / cat_median, best / cat_best)
        print('  %-50s %7.1f (%7.1f) %6.2f%s' % (
            'cat' if program == CAT else program, 1000 * median, 1000 * best,
            1e6 * median / len(names), ratio))
    return 0


if __name__ == '__main__':
    sys.exit(main())
