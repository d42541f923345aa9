#!/usr/bin/python3
"""Every file system call of a whole repair failed in turn, on the real binary.

A repair is first run under strace to learn its file calls: the opens of both files, the
copy of the damaged file's descriptor (an fcntl F_DUPFD_CLOEXEC) its reading opening is made
of, each pread64, pwrite64, fsync and close on them, each by its place among the process's
calls of that name (the locks' fcntl calls are counted, never failed). Then each of those calls is failed, once and for good, with each of ENOSPC, EIO,
EROFS and EACCES (strace -e inject), and interrupted (EINTR) once and for good. For every
run: the status is 3 with the failure's message and its address on the screen, or 0 with the
whole repair done; the terminal's modes are given back; every file opened is closed; the
new-structure file is unchanged; and the damaged file is unchanged or holds exactly the
repair's first k writes. An interruption once ends in a normal repair.

Usage: fault_matrix_test.py PATH_TO_HDRMEND [unittest options]
"""

import concurrent.futures
import os
import re
import shutil
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import dbf_tables as tables  # noqa: E402
import dialogue_session  # noqa: E402
from strace_calls import (descriptor_argument, descriptor_result, hex_bytes,  # noqa: E402
                          opened_path, traced_calls)

HDRMEND = None
TRACED = ['openat', 'fcntl', 'pread64', 'pwrite64', 'fsync', 'close']
ERRORS = ['ENOSPC', 'EIO', 'EROFS', 'EACCES']
FILES = ('OLD.DBF', 'NEW.DBF')
REPORT = re.compile(r'[A-Za-z][A-Za-z /]* at address [0-9A-F]{4}:[0-9A-F]{4}')


def file_calls(trace):
    """From an strace log: (name, place among the calls of that name, file, arguments, result)
    for each traced call on the repair's two files, in order."""
    descriptors = {}
    calls = []
    for name, place, arguments, result in traced_calls(trace, TRACED):
        if name == 'openat':
            path = opened_path(arguments)
            if path in FILES:
                calls.append((name, place, path, arguments, result))
                if descriptor_result(result) is not None:
                    descriptors[descriptor_result(result)] = path
            continue
        descriptor = descriptor_argument(arguments)
        if descriptor in descriptors:
            if name == 'fcntl':
                # Only a copy of a descriptor is a call of the repair's to fail; its result is
                # one more descriptor on the same file.
                if 'F_DUPFD' not in arguments:
                    continue
                if descriptor_result(result) is not None:
                    descriptors[descriptor_result(result)] = descriptors[descriptor]
            calls.append((name, place, descriptors[descriptor], arguments, result))
            if name == 'close':
                del descriptors[descriptor]
    return calls, descriptors


def writes_of(calls):
    """The repair's writes to the damaged file, in order: (offset, bytes)."""
    writes = []
    for name, _, path, arguments, _ in calls:
        if name == 'pwrite64' and path == 'OLD.DBF':
            data = hex_bytes(arguments[arguments.index('"'):arguments.rindex('"') + 1])
            offset = int(arguments.rsplit(',', 1)[1])
            writes.append((offset, data))
    return writes


def after_writes(before, writes):
    data = bytearray(before)
    for offset, chunk in writes:
        if len(data) < offset:
            data.extend(bytes(offset - len(data)))
        data[offset:offset + len(chunk)] = chunk
    return bytes(data)


class FaultMatrix(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if shutil.which('strace') is None:
            raise unittest.SkipTest('strace is not installed')
        cls.template_folder = tempfile.mkdtemp(prefix='hdrmend-faults-')
        tables.make_table(os.path.join(cls.template_folder, 'ORIGINAL.DBF'), 12, {5})
        tables.make_table(os.path.join(cls.template_folder, 'NEW.DBF'), 0)
        original = bytearray(tables.read_bytes(os.path.join(cls.template_folder, 'ORIGINAL.DBF')))
        original[0:64] = bytes(64)  # the header and the first descriptor wiped
        cls.before = bytes(original)
        cls.template = tables.read_bytes(os.path.join(cls.template_folder, 'NEW.DBF'))
        baseline = cls.run_once([])
        cls.baseline = baseline
        cls.calls, _ = file_calls(baseline['trace'])
        cls.writes = writes_of(cls.calls)
        cls.repaired = after_writes(cls.before, cls.writes)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template_folder, ignore_errors=True)

    @classmethod
    def run_once(cls, injections):
        """One repair under strace with `injections`; what it left."""
        folder = tempfile.mkdtemp(prefix='hdrmend-fault-run-')
        try:
            with open(os.path.join(folder, 'OLD.DBF'), 'wb') as handle:
                handle.write(cls.before)
            with open(os.path.join(folder, 'NEW.DBF'), 'wb') as handle:
                handle.write(cls.template)
            trace_path = os.path.join(folder, 'trace.txt')
            # LeakSanitizer cannot work under a tracer; a sanitized binary runs without it.
            sanitizer = os.environ.get('ASAN_OPTIONS', '')
            command = ['env', 'ASAN_OPTIONS=' + ':'.join(filter(None, [sanitizer, 'detect_leaks=0'])),
                       'strace', '-f', '-qq', '-s', '65536', '-xx', '-o', trace_path,
                       '-e', 'trace=' + ','.join(TRACED), '-e', 'signal=none']
            for injection in injections:
                command += ['-e', 'inject=' + injection]
            session = dialogue_session.PtySession(folder, command + ['--', HDRMEND], seconds=30.0)
            try:
                at = session.wait_for(dialogue_session.FIRST_QUESTION)
                session.type('OLD.DBF\r')
                at = session.wait_for(dialogue_session.SECOND_QUESTION, at)
                session.type('NEW.DBF\r')
                # The count question, unless a failure ended the run before it.
                while dialogue_session.COUNT_QUESTION not in session.transcript()[at:]:
                    if not session._read_some():
                        break
                if dialogue_session.COUNT_QUESTION in session.transcript()[at:]:
                    session.type('12\r')
                status = session.finish()
                modes = session.terminal_modes()
                transcript = session.transcript()
            finally:
                session.close()
            with open(trace_path) as handle:
                trace = handle.read()
            return {
                'status': status,
                'modes': modes,
                'transcript': transcript,
                'trace': trace,
                'damaged': tables.read_bytes(os.path.join(folder, 'OLD.DBF')),
                'structure': tables.read_bytes(os.path.join(folder, 'NEW.DBF')),
            }
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def check_run(self, label, outcome, may_survive):
        shown = '%s: status %r\n%s' % (label, outcome['status'], outcome['transcript'][-600:])
        self.assertIn(outcome['status'], (0, 3), shown)
        if outcome['status'] == 0:
            self.assertTrue(may_survive, shown)
            self.assertIn('FINISHED!', outcome['transcript'], shown)
            self.assertEqual(outcome['damaged'], self.repaired, label + ': the whole repair')
        else:
            self.assertRegex(outcome['transcript'], REPORT, shown)
            self.assertNotIn('FINISHED!', outcome['transcript'], shown)
            prefixes = [after_writes(self.before, self.writes[:k])
                        for k in range(len(self.writes) + 1)]
            self.assertIn(outcome['damaged'], prefixes,
                          label + ': the damaged file holds other bytes than the first writes')
        lflag = outcome['modes'][3]
        self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO, label + ': modes')
        self.assertEqual(outcome['structure'], self.template, label + ': the template changed')
        _, still_open = file_calls(outcome['trace'])
        self.assertEqual(still_open, {}, label + ': files left open')

    def test_the_baseline_repair_makes_the_calls_the_matrix_fails(self):
        self.assertEqual(self.baseline['status'], 0, self.baseline['transcript'])
        names = {name for name, *_ in self.calls}
        self.assertEqual(names, set(TRACED), self.calls)
        self.assertGreaterEqual(len(self.writes), 3)
        self.assertEqual(self.repaired[:32], self.template[:4] + (12).to_bytes(2, 'little') +
                         self.template[6:32])

    def test_each_file_is_opened_by_name_once_as_far_as_the_repair_needs_it(self):
        opens = [(path, arguments) for name, _, path, arguments, _ in self.calls
                 if name == 'openat']
        self.assertEqual([path for path, _ in opens], ['NEW.DBF', 'OLD.DBF'], opens)
        flags = {path: set(arguments.split(', ')[2].split('|')) for path, arguments in opens}
        self.assertIn('O_RDONLY', flags['NEW.DBF'], 'the template is only read')
        self.assertIn('O_RDWR', flags['OLD.DBF'])
        for path, flag_set in flags.items():
            self.assertNotIn('O_CREAT', flag_set, path + ' may be made')
        copies = [path for name, _, path, _, _ in self.calls if name == 'fcntl']
        self.assertEqual(copies, ['OLD.DBF'], 'the reading opening copies the descriptor')

    def test_each_file_call_failed_once_and_for_good(self):
        runs = []
        for name, place, path, _, _ in self.calls:
            for error in ERRORS + ['EINTR']:
                for repeat, when in (('once', str(place)), ('for good', '%d+' % place)):
                    label = '%s #%d (%s) %s %s' % (name, place, path, error, repeat)
                    # An fsync that says EROFS has a file system with nothing to flush; a failed
                    # close has still closed; an interruption once is tried again: those may
                    # end with 0. Every open asks only what the repair needs (the template's
                    # for reading only, the damaged file's for writing too), so no refused
                    # open leaves a repair to finish.
                    may_survive = (
                        (error == 'EINTR' and repeat == 'once') or name == 'close' or
                        (name == 'fsync' and error == 'EROFS'))
                    runs.append((label, '%s:error=%s:when=%s' % (name, error, when), may_survive,
                                 error == 'EINTR' and repeat == 'once'))
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            outcomes = list(pool.map(lambda run: self.run_once([run[1]]), runs))
        for (label, _, may_survive, must_survive), outcome in zip(runs, outcomes):
            with self.subTest(label):
                self.check_run(label, outcome, may_survive)
                if must_survive:
                    self.assertEqual(outcome['status'], 0, label + ': an interruption once')


def main():
    def set_binary(path):
        global HDRMEND
        HDRMEND = path
        dialogue_session.HDRMEND = path
    tables.run_tests_of(set_binary)


if __name__ == '__main__':
    main()
