#!/usr/bin/python3
"""What the real binary costs the terminal and the system, against a C program that does the
least: HDRMEND's first screen in one write() and one write() per echoed key.

Builds that program (bench/one_write_screen.c, its screen taken from the dialogue's own
source), then runs it and build/hdrmend (or the binaries given) side by side in 80 x 25
pseudo-terminals (TERM=xterm-256color, LANG=C.UTF-8) and prints, for each figure, both counts
and their ratio:

- write() calls before the first prompt, and the bytes they send (strace -f);
- the bytes sent per character echoed while the first answer is typed one key at a time,
  each key once the echo of the one before has come;
- every system call of a whole repair, exec to exit, each answer typed in one piece once its
  question shows;
- the time from exec to the first prompt on the terminal (no strace; the median of --runs
  runs of each, interleaved, all on one processor; started as a shell starts a program, and
  for comparison forked from this Python process, as the interop tests start it);
- a whole repair of a 1 GiB damaged file against one of a 1 KiB file: system calls and bytes
  read from the tables must be equal, but for the look for where the records start, which
  reads the file through a second opening (a copy of the damaged file's descriptor): in one
  read up to 4 MiB, a piece for each place it samples beyond;
- a whole repair at each of 3 KB, 100 KB, 1 MB, 4 MB and 1 GiB, the records filling the table
  and the template of the other header style: every system call, the look's, and whether the
  header written says where the records start.

This is a benchmark, not a test: compare its times only between runs on one machine. A whole
repair includes the closing pause of about three seconds.

Usage: bench/terminal_writes.py [--runs N] [--traces DIR] [BINARY ...]
  (default: build/hdrmend; several binaries are measured in turn and timed together)
"""

import argparse
import fcntl
import os
import re
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROWS, COLUMNS = 25, 80
WAIT_SECONDS = 20.0

FIRST_QUESTION = b'old (damaged) FILENAME.EXT => '
SECOND_QUESTION = b'new structure FILENAME.EXT => '
COUNT_QUESTION = b'change number of records to '
RECORD_COUNT = 40
FIELD_COUNT = 4
ANSWERS = ['DAMAGED.DBF', 'NEW.DBF', str(RECORD_COUNT)]


# --- The yardstick ---------------------------------------------------------------------------

def dialogue_first_screen():
    """The bytes of the first screen as the least a program can send: clear, then the banner
    lines of src/hdrmend/repair_dialogue.cpp ended by CR LF, then the first prompt."""
    with open(os.path.join(ROOT, 'src', 'hdrmend', 'repair_dialogue.cpp')) as source_file:
        source = source_file.read()
    rule = re.search(r'k_rule\s*=\s*"([^"]*)"', source).group(1)
    banner = re.search(r'k_banner\[\]\s*=\s*\{(.*?)\};', source, re.S).group(1)
    lines = [rule if item.group(0) == 'k_rule' else item.group(1)
             for item in re.finditer(r'"([^"\\]*)"|\bk_rule\b', banner)]
    prompt = re.search(r'k_old_name_prompt\s*=\s*"([^"]*)"', source).group(1)
    return b'\x1b[H\x1b[2J' + b''.join(line.encode() + b'\r\n' for line in lines) + prompt.encode()


def build_yardstick(folder):
    screen = dialogue_first_screen()
    header = os.path.join(folder, 'first_screen.h')
    with open(header, 'w') as out:
        # Octal escapes: a hex escape would swallow the hex digits behind it.
        out.write('#define FIRST_SCREEN "%s"\n' % ''.join('\\%03o' % byte for byte in screen))
    program = os.path.join(folder, 'one_write_screen')
    subprocess.run(['cc', '-O2', '-include', header, '-o', program,
                    os.path.join(HERE, 'one_write_screen.c')], check=True)
    return program


# --- Tables ----------------------------------------------------------------------------------

def dbase_head(records, header_length=32 * FIELD_COUNT + 33):
    """The head of a dBASE III table of FIELD_COUNT character fields of 10 bytes."""
    record_length = 1 + 10 * FIELD_COUNT
    head = bytearray(header_length)
    head[0:4] = bytes([0x03, 126, 12, 22])
    struct.pack_into('<IHH', head, 4, records, header_length, record_length)
    for field in range(FIELD_COUNT):
        at = 32 + 32 * field
        head[at:at + 6] = b'FIELD%d' % (field + 1)
        head[at + 11] = ord('C')
        head[at + 16] = 10
    head[32 + 32 * FIELD_COUNT] = 0x0D
    return bytes(head)


def dbase_table(records):
    """A dBASE III table of FIELD_COUNT character fields of 10 bytes."""
    body = b''.join(b' ' + bytes(ord('a') + (record + i) % 26 for i in range(10 * FIELD_COUNT))
                    for record in range(records))
    return dbase_head(records) + body + b'\x1a'


def make_tables(folder, damaged_size=None):
    """NEW.DBF, the empty new structure, and DAMAGED.DBF, its records behind a head whose first
    12 bytes are zeroed; `damaged_size` makes it that long (sparse zeros behind the records)."""
    with open(os.path.join(folder, 'NEW.DBF'), 'wb') as out:
        out.write(dbase_table(0))
    damaged = bytearray(dbase_table(RECORD_COUNT))
    damaged[0:12] = bytes(12)
    path = os.path.join(folder, 'DAMAGED.DBF')
    with open(path, 'wb') as out:
        out.write(damaged)
    if damaged_size is not None:
        os.truncate(path, damaged_size)
    return os.path.getsize(path)


# Sizes of the damaged tables a whole repair is counted over, their records filling them.
SIZES = [('3 KB', 3000), ('100 KB', 100 * 1000), ('1 MB', 1000 * 1000), ('4 MB', 4000 * 1000),
         ('1 GiB', 1 << 30)]


def make_sized_tables(folder, size):
    """DAMAGED.DBF, a table of 32n + 33 bytes of header whose records fill about `size` bytes
    and end in 1A, its first 12 bytes zeroed; NEW.DBF, an empty template of the other header
    style (32n + 34). Gives the records' start and how many there are."""
    header_length = 32 * FIELD_COUNT + 33
    record_length = 1 + 10 * FIELD_COUNT
    records = (size - header_length - 1) // record_length
    with open(os.path.join(folder, 'NEW.DBF'), 'wb') as out:
        out.write(dbase_head(0, header_length + 1) + b'\x1a')
    head = bytearray(dbase_head(records, header_length))
    head[0:12] = bytes(12)
    cycle = b''.join(b' ' + bytes(ord('a') + (record + i) % 26 for i in range(10 * FIELD_COUNT))
                     for record in range(26))
    with open(os.path.join(folder, 'DAMAGED.DBF'), 'wb') as out:
        out.write(head)
        left = records
        piece = cycle * 4096
        while left > 0:
            count = min(left, 26 * 4096)
            out.write(piece[:count * record_length])
            left -= count
        out.write(b'\x1a')
    return header_length, records


def records_start_written(folder):
    with open(os.path.join(folder, 'DAMAGED.DBF'), 'rb') as table:
        return struct.unpack('<H', table.read(10)[8:10])[0]


# --- A program in a pty ----------------------------------------------------------------------

class PtyRun:
    """`argv` in an 80 x 25 pseudo-terminal that is its controlling terminal, started in
    `folder`; `exec_ns` is the monotonic clock just before the exec.

    Started with posix_spawn, as a shell's small fork and exec would start it, or (`forked`)
    with fork and exec from this Python process, as the interop tests start the binary: the
    forked child spends a millisecond or more of the exec giving up the copy of Python's
    address space, the same for both programs, so the ratio comes out smaller that way."""

    def __init__(self, argv, folder, forked=False):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', ROWS, COLUMNS, 0, 0))
        env = {name: value for name, value in os.environ.items()
               if not name.startswith('LC_') and name not in ('LINES', 'COLUMNS')}
        env.update(TERM='xterm-256color', LANG='C.UTF-8')
        if forked:
            self.pid, self.exec_ns = self._fork_and_exec(argv, folder, env, slave)
        else:
            slave_name = os.ttyname(slave)
            os.close(slave)
            # The child's new session takes the slave, opened first as its standard input, as
            # its controlling terminal. posix_spawn has no folder of its own: ours is lent.
            actions = [(os.POSIX_SPAWN_OPEN, 0, slave_name, os.O_RDWR, 0),
                       (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
            here = os.getcwd()
            os.chdir(folder)
            try:
                self.exec_ns = time.monotonic_ns()
                self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
            finally:
                os.chdir(here)
        self.master = master
        self.received = bytearray()
        self.output_ended = False
        self.status = None

    @staticmethod
    def _fork_and_exec(argv, folder, env, slave):
        """The child's pid and the clock it read just before its execve()."""
        stamp_read, stamp_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(stamp_read)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for stream in (0, 1, 2):
                    os.dup2(slave, stream)
                os.chdir(folder)
                os.write(stamp_write, struct.pack('q', time.monotonic_ns()))
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(slave)
        os.close(stamp_write)
        stamp = b''
        while len(stamp) < 8:
            chunk = os.read(stamp_read, 8 - len(stamp))
            if not chunk:
                raise RuntimeError('the child did not start: %r' % argv)
            stamp += chunk
        os.close(stamp_read)
        return pid, struct.unpack('q', stamp)[0]

    def _read_some(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or self.output_ended:
            return None
        ready, _, _ = select.select([self.master], [], [], remaining)
        if not ready:
            return None
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: every writer of the slave is gone
            data = b''
        if not data:
            self.output_ended = True
            return None
        self.received += data
        return time.monotonic_ns()

    def wait_for(self, needle, since=0):
        """Reads until `needle` is among the bytes received behind `since`; the monotonic clock
        when the bytes that completed it came."""
        deadline = time.monotonic() + WAIT_SECONDS
        arrived = time.monotonic_ns()
        while self.received.find(needle, since) < 0:
            arrived = self._read_some(deadline)
            if arrived is None:
                raise RuntimeError('never came: %r\n%r' % (needle, bytes(self.received[-400:])))
        return arrived

    def type(self, keys):
        os.write(self.master, keys)

    def type_one_at_a_time(self, keys):
        """Each key once the echo of the one before has come."""
        for key in keys:
            since = len(self.received)
            self.type(bytes([key]))
            self.wait_for(bytes([key]), since)

    def finish(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while self._read_some(deadline) is not None:
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        self.status = os.waitstatus_to_exitcode(status)
        return self.status


# --- What strace saw -------------------------------------------------------------------------

WAITS = {'poll', 'ppoll', 'select', 'pselect6', 'epoll_wait', 'epoll_pwait', 'nanosleep',
         'clock_nanosleep'}
WRITES = {'write', 'writev', 'pwrite64', 'pwritev'}
READS = {'read', 'readv', 'pread64', 'preadv'}
CALL = re.compile(r'^\d+\s+(\w+)\((.*)$')
RESUMED = re.compile(r'^(\d+)\s+<\.\.\. \w+ resumed>(.*)$')


class Call:
    def __init__(self, name, text):
        self.name = name
        self.text = text  # the arguments, and " = result" once known
        self.result = None

    def finish(self, text):
        self.text += text
        if ' = ' in self.text:
            value = self.text.rsplit(' = ', 1)[1].split()[0]
            self.result = int(value, 0) if re.fullmatch(r'-?\d+|0x[0-9a-f]+', value) else None

    def fd(self):
        first = re.split(r'[,)]', self.text, 1)[0]
        return int(first) if first.isdigit() else None

    def is_wait(self, terminal):
        """Whether the call may block: a poll or sleep with a timeout other than 0, or a read
        of the terminal (the yardstick reads it blocking)."""
        if self.name in READS:
            return self.fd() == terminal
        if self.name not in WAITS:
            return False
        arguments = self.text.rsplit(' = ', 1)[0]
        if self.name == 'poll':
            return not arguments.rstrip().endswith(', 0)')
        return '{tv_sec=0, tv_nsec=0}' not in arguments


def read_trace(path):
    calls = []
    pending = {}
    with open(path, errors='replace') as log:
        for line in log:
            line = line.rstrip('\n')
            resumed = RESUMED.match(line)
            if resumed:
                call = pending.pop(resumed.group(1), None)
                if call is not None:
                    call.finish(resumed.group(2))
                continue
            match = CALL.match(line)
            if not match:
                continue  # a signal's line
            call = Call(match.group(1), match.group(2))
            if line.endswith('<unfinished ...>'):
                call.text = call.text[:-len('<unfinished ...>')]
                pending[line.split()[0]] = call
            else:
                call.finish('')
            calls.append(call)
    return calls


class Trace:
    """The figures of one traced run."""

    def __init__(self, path):
        self.calls = read_trace(path)
        opened = next(i for i, c in enumerate(self.calls)
                      if c.name in ('open', 'openat') and '"/dev/tty"' in c.text)
        self.terminal = self.calls[opened].result
        # Before the terminal is open its descriptor's number may be another file's.
        self.first_wait = next(i for i, c in enumerate(self.calls)
                               if i > opened and c.is_wait(self.terminal))

    def terminal_writes(self, start, end):
        return [c for c in self.calls[start:end]
                if c.name in WRITES and c.fd() == self.terminal and c.result]

    def writes_before_first_prompt(self):
        return sum(1 for c in self.calls[:self.first_wait] if c.name in WRITES)

    def bytes_before_first_prompt(self):
        return sum(c.result for c in self.terminal_writes(0, self.first_wait))

    def echo_bytes_per_character(self, typed):
        """Bytes sent from the read of the first key to the read of the Enter that ends the
        first answer, per character typed."""
        key_reads = [i for i, c in enumerate(self.calls)
                     if i >= self.first_wait and c.name in READS and c.fd() == self.terminal
                     and c.result]
        enter = next(i for i in key_reads if '"\\r' in self.calls[i].text)
        return sum(c.result for c in self.terminal_writes(key_reads[0], enter)) / typed

    def system_calls(self):
        return len(self.calls)

    def untimed_system_calls(self):
        """The calls but the waits that ended by their timeout: how many of those a run makes
        depends on how long the typist takes, not on the tables."""
        return sum(1 for c in self.calls
                   if not (c.name in WAITS and c.result == 0 and c.is_wait(self.terminal)))

    def look_calls(self):
        """The calls of the damaged file's second opening, which only reads it to find where
        its records start: a copy of the damaged file's descriptor, its block reads and its
        close; or, in older revisions, its name looked at, a second open by name, the reads
        and the close."""
        opens = [i for i, c in enumerate(self.calls)
                 if c.name in ('open', 'openat') and '"%s"' % ANSWERS[0] in c.text]
        if not opens:
            return []
        damaged = self.calls[opens[-1]].result
        copies = [i for i, c in enumerate(self.calls)
                  if c.name == 'fcntl' and 'F_DUPFD' in c.text and c.fd() == damaged]
        if copies:
            start, fd = copies[0], self.calls[copies[0]].result
            looked = []
        elif len(opens) >= 3:
            start, fd = opens[1], self.calls[opens[1]].result
            looked = [i for i in range(start - 2, start)
                      if self.calls[i].name == 'newfstatat' and ANSWERS[0] in self.calls[i].text]
        else:
            return []  # a file too large to look through is not opened again
        for i in range(start, len(self.calls)):
            call = self.calls[i]
            if i == start or call.fd() == fd:
                looked.append(i)
            if call.name == 'close' and call.fd() == fd:
                break
        return looked

    def look_bytes_read(self):
        return sum(self.calls[i].result or 0 for i in self.look_calls()
                   if self.calls[i].name in READS)

    def table_bytes_read(self):
        tables = set()
        total = 0
        for call in self.calls:
            if call.name in ('open', 'openat') and re.search(r'\.DBF"', call.text, re.I):
                if call.result is not None and call.result >= 0:
                    tables.add(call.result)
            elif (call.name == 'fcntl' and 'F_DUPFD' in call.text and call.fd() in tables
                  and call.result is not None and call.result >= 0):
                tables.add(call.result)  # a copy of a table's descriptor reads the table
            elif call.name == 'close':
                tables.discard(call.fd())
            elif call.name in READS and call.fd() in tables and call.result:
                total += call.result
        return total


# --- The runs --------------------------------------------------------------------------------

def traced(argv, log):
    return ['/usr/bin/strace', '-f', '-qq', '-s', '8', '-o', log] + argv


def repair_traced(binary, folder, log, answers=ANSWERS):
    """A whole repair under strace, each answer typed in one piece once its question shows."""
    run = PtyRun(traced([binary], log), folder)
    run.wait_for(FIRST_QUESTION)
    for answer, next_question in zip(answers, [SECOND_QUESTION, COUNT_QUESTION, None]):
        since = len(run.received)
        run.type(answer.encode() + b'\r')
        if next_question is not None:
            run.wait_for(next_question, since)
    if run.finish() != 0:
        raise RuntimeError('the repair ended with status %s' % run.status)
    return Trace(log)


def first_question_traced(program, folder, log, ends_at_enter):
    """The first screen, then the first answer typed one key at a time, each key once the echo
    of the one before has come, and Enter; a program that goes on is ended with Ctrl+C at the
    second question."""
    run = PtyRun(traced([program], log), folder)
    run.wait_for(FIRST_QUESTION)
    first_screen = bytes(run.received[:run.received.find(FIRST_QUESTION) + len(FIRST_QUESTION)])
    run.type_one_at_a_time(ANSWERS[0].encode())
    since = len(run.received)
    run.type(b'\r')
    if not ends_at_enter:
        run.wait_for(SECOND_QUESTION, since)
        run.type(b'\x03')
    run.finish()
    return Trace(log), first_screen


# Control sequences (CSI, character set designations) and control characters.
CONTROL = re.compile(rb'\x1b\[[0-?]*[ -/]*[@-~]|\x1b[()][0-~]|[\x00-\x1f]')


def shown_characters(raw):
    return CONTROL.sub(b'', raw)


def time_to_first_prompt(argv, folder, forked=False):
    run = PtyRun(argv, folder, forked)
    shown_ns = run.wait_for(FIRST_QUESTION)
    run.type(b'\x03')
    run.finish()
    return (shown_ns - run.exec_ns) / 1000.0


def ratio(value, base):
    return value / base if base else float('nan')


class Figures:
    """The traced runs of one binary."""

    def __init__(self, binary, small, large, traces, index):
        def log(name):
            return os.path.join(traces, '%s.%d.log' % (name, index) if index else name + '.log')
        self.first, self.first_screen = first_question_traced(binary, small, log('first'), False)
        make_tables(small)  # the same tables for every binary
        self.repair = repair_traced(binary, small, log('repair'))
        make_tables(small)
        self.repair_large = repair_traced(binary, large, log('repair_1gib'))
        make_tables(large, damaged_size=1 << 30)
        # A whole repair at each size, the records filling the table and a template of the
        # other header style: its calls, and whether bytes 8-9 say where the records start.
        self.sized = []
        sized = os.path.join(traces, 'sized')
        os.makedirs(sized, exist_ok=True)
        for name, size in SIZES:
            start, records = make_sized_tables(sized, size)
            trace = repair_traced(binary, sized, log('repair_' + name.replace(' ', '')),
                                  [ANSWERS[0], ANSWERS[1], str(min(records, 32767))])
            self.sized.append((name, os.path.getsize(os.path.join(sized, 'DAMAGED.DBF')),
                               trace, records_start_written(sized) == start))
            os.remove(os.path.join(sized, 'DAMAGED.DBF'))


def print_figures(binary, ours, base, base_screen, times, forked_times, sizes):
    typed = len(ANSWERS[0])
    our_time, base_time = times
    first = ours.first
    rows = [
        ('write() calls before the first prompt', first.writes_before_first_prompt(),
         base.writes_before_first_prompt(), '%d', 'at most 2',
         first.writes_before_first_prompt() <= 2),
        ('bytes sent before the first prompt', first.bytes_before_first_prompt(),
         base.bytes_before_first_prompt(), '%d', 'at most 1.05x',
         first.bytes_before_first_prompt() <= 1.05 * base.bytes_before_first_prompt()),
        ('bytes sent per echoed character', first.echo_bytes_per_character(typed),
         base.echo_bytes_per_character(typed), '%.2f', 'at most 2',
         first.echo_bytes_per_character(typed) <= 2),
        ('time from exec to the first prompt (us)', our_time, base_time, '%.0f',
         'at most 1.5x', our_time <= 1.5 * base_time),
        ('  the same, forked from Python (us)', forked_times[0], forked_times[1], '%.0f',
         'for comparison', None),
        ('system calls of a whole repair', ours.repair.system_calls(), None, '%d',
         'for comparison', None),
        ('  the same, the look for the records aside',
         ours.repair.system_calls() - len(ours.repair.look_calls()), None, '%d', 'at most 150',
         ours.repair.system_calls() - len(ours.repair.look_calls()) <= 150),
        ('  the look for where the records start', len(ours.repair.look_calls()), None, '%d',
         'for comparison', None),
    ]
    print(binary)
    print('%-42s %10s %10s %7s   %s' % ('figure', 'hdrmend', 'one write', 'ratio', 'goal'))
    for name, value, yard, form, goal, met in rows:
        print('%-42s %10s %10s %7s   %s' % (
            name, form % value, form % yard if yard is not None else '-',
            '%.2f' % ratio(value, yard) if yard is not None else '-',
            goal if met is None else '%s (%s)' % (goal, 'met' if met else 'MISSED')))
    print('a whole repair, damaged file of %d bytes against %d bytes:' % sizes)
    for name, large_value, small_value in (
            ('system calls (timed-out waits left aside)', ours.repair_large.untimed_system_calls(),
             ours.repair.untimed_system_calls()),
            ('  the same, the look for the records aside',
             ours.repair_large.untimed_system_calls() - len(ours.repair_large.look_calls()),
             ours.repair.untimed_system_calls() - len(ours.repair.look_calls())),
            ('bytes read from the tables', ours.repair_large.table_bytes_read(),
             ours.repair.table_bytes_read()),
            ('  the same, the look for the records aside',
             ours.repair_large.table_bytes_read() - ours.repair_large.look_bytes_read(),
             ours.repair.table_bytes_read() - ours.repair.look_bytes_read())):
        print('  %-40s %10d %10d   %s' % (name, large_value, small_value,
                                         'equal' if large_value == small_value else 'DIFFER'))
    print('a whole repair at each size, a template of the other header style (goal: at most 150'
          ' calls, the records placed right):')
    print('  %-8s %14s %8s %8s %10s   %s' % ('size', 'bytes', 'calls', 'untimed', 'the look',
                                           'placed right'))
    for name, size, trace, placed in ours.sized:
        calls = trace.system_calls()
        print('  %-8s %14d %8d %8d %10d   %s   %s' % (
            name, size, calls, trace.untimed_system_calls(), len(trace.look_calls()),
            'yes' if placed else 'NO', 'met' if calls <= 150 and placed else 'MISSED'))
    same = shown_characters(ours.first_screen) == shown_characters(base_screen)
    print('the same characters drawn before the first prompt: %s' % ('yes' if same else 'NO'))
    kinds = {}
    for call in ours.repair.calls:
        kinds[call.name] = kinds.get(call.name, 0) + 1
    print('system calls of the whole repair by kind: %s' % ', '.join(
        '%s %d' % item for item in sorted(kinds.items(), key=lambda item: (-item[1], item[0]))))
    print()
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('binaries', nargs='*', metavar='BINARY',
                        default=[os.path.join(ROOT, 'build', 'hdrmend')],
                        help='hdrmend binaries to measure (builds of several revisions, say); '
                             'all are timed in the same interleaved runs')
    parser.add_argument('--runs', type=int, default=100, help='timed runs of each program')
    parser.add_argument('--traces', metavar='DIR',
                        help='keep the strace logs there (first, yardstick, repair, '
                             'repair_1gib, numbered from the second binary on)')
    options = parser.parse_args()
    binaries = [os.path.abspath(binary) for binary in options.binaries]

    with tempfile.TemporaryDirectory() as scratch:
        traces = options.traces or scratch
        os.makedirs(traces, exist_ok=True)
        yardstick = build_yardstick(scratch)
        small, large = os.path.join(scratch, 'small'), os.path.join(scratch, 'large')
        os.mkdir(small)
        os.mkdir(large)
        sizes = (make_tables(large, damaged_size=1 << 30), make_tables(small))

        base, base_screen = first_question_traced(yardstick, small,
                                                  os.path.join(traces, 'yardstick.log'), True)
        figures = [Figures(binary, small, large, traces, index)
                   for index, binary in enumerate(binaries)]

        # One processor for the runs and the programs, so that moves between processors and
        # their caches do not enter the times.
        cpu = max(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {cpu})
        programs = [yardstick] + binaries
        times = {}
        for forked in (False, True):
            for program in programs:  # caches warmed before the timed runs
                time_to_first_prompt([program], small, forked)
            for _ in range(options.runs):
                for program in programs:
                    times.setdefault((program, forked), []).append(
                        time_to_first_prompt([program], small, forked))

    def median(program, forked):
        return statistics.median(times[(program, forked)])

    all_same = True
    for binary, ours in zip(binaries, figures):
        all_same &= print_figures(
            binary, ours, base, base_screen, (median(binary, False), median(yardstick, False)),
            (median(binary, True), median(yardstick, True)), sizes)
    for forked, how in ((False, 'spawned'), (True, 'forked')):
        print('times over %d runs of each, %s, on processor %d (us), median (min):' % (
            options.runs, how, cpu))
        for program in programs:
            print('  %-60s %7.0f (%.0f)' % (
                'the one-write program' if program == yardstick else program,
                median(program, forked), min(times[(program, forked)])))
    return 0 if all_same else 1


if __name__ == '__main__':
    sys.exit(main())
