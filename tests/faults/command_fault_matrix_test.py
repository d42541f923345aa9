#!/usr/bin/python3
"""Every file call of `hdrmend repair` and `hdrmend undo` failed in turn, on the real binary.

The repairs include `repair --each -r` over the run's folder, and `check -r` over it has each
of its file calls failed too: it ends with a status, and the tables are as they were.

Each command is first run under strace to learn its file calls: the opens of the table, the
template, the undo file, its temporary name and the folder, and each pread64, pwrite64, fsync,
ftruncate, fcntl and close on them, the renames and the unlinks, each by its place among the
process's calls of that name. Then each of those calls is failed, once and for good, with
each of ENOSPC, EIO, EROFS, EACCES and EINTR (strace -e inject). After every run the status is
0, 1 or 2 with a line on stderr when it is not 0, the template is unchanged, and either the
table is unchanged and the run left no undo file and no temporary file, or plain `hdrmend
undo` gives the table's original bytes back exactly. An interruption once ends as a clean run.

A repair, and an undo, are also killed (SIGKILL) at each of those calls in turn, and a repair
once more where its file system cannot make unnamed files (its O_TMPFILE open failed, so that
the undo file is written under its temporary name) and where it replaces a stale undo file:
plain `hdrmend undo` afterwards gives the original bytes back each time and leaves no
temporary file, a kill of a run that makes unnamed files leaves none at all, and a repair run
again over a table the kill left untouched mends it.

Usage: command_fault_matrix_test.py PATH_TO_HDRMEND [unittest options]
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import dbf_tables as tables  # noqa: E402
from dbf_tables import read_bytes, write_bytes  # noqa: E402
from strace_calls import (descriptor_argument, descriptor_result, opened_path,  # noqa: E402
                          traced_calls)

HDRMEND = None
BY_DESCRIPTOR = ['pread64', 'pwrite64', 'fsync', 'ftruncate', 'fcntl', 'fchmod', 'close']
BY_PATH = ['rename', 'renameat', 'renameat2', 'unlink', 'unlinkat', 'linkat']
TRACED = ['openat'] + BY_DESCRIPTOR + BY_PATH
ERRORS = ['ENOSPC', 'EIO', 'EROFS', 'EACCES', 'EINTR']
UNDO = 'T.DBF.undo'
RUN_FOLDER_PREFIX = 'hdrmend-command-fault-run-'
# A check of the run's folder walked, its tables judged on two threads.
CHECK_TREE = ['check', '-r', '.', '--brief', '-j', '2']
WORKERS = max(4, min(16, os.cpu_count() or 4))


def file_calls(trace):
    """From an strace log: (name, place among the calls of that name, arguments) for each
    traced call the command makes on its own files, in order: those in the run's folder, by
    a relative path or an absolute one (not the loader's nor a sanitizer's)."""
    descriptors = set()
    calls = []
    for name, place, arguments, result in traced_calls(trace, TRACED):
        if name == 'openat':
            path = opened_path(arguments)
            if path.startswith('/') and RUN_FOLDER_PREFIX not in path:
                continue
            calls.append((name, place, path))
            if descriptor_result(result) is not None:
                descriptors.add(descriptor_result(result))
        elif name in BY_PATH:
            calls.append((name, place, arguments))
        else:
            descriptor = descriptor_argument(arguments)
            if descriptor in descriptors:
                calls.append((name, place, str(descriptor)))
                if name == 'close':
                    descriptors.discard(descriptor)
    return calls


class Scenario:
    """A damaged table, the repair that mends it, and what a clean run of it writes. A `stale`
    one finds a stale undo file in its way (left by a repair undone with --keep) and replaces
    it; a `named` one runs where unnamed files cannot be made (`unnamed_failed` is the strace
    injection that fails that open)."""

    def __init__(self, name, table, arguments, stale=False, named=False):
        self.name = name
        self.table = table
        self.arguments = arguments
        self.stale = stale
        self.named = named
        self.unnamed_failed = None
        self.repaired = None

    def injections(self, more=()):
        return ([self.unnamed_failed] if self.unnamed_failed else []) + list(more)


def unnamed_open_place(trace):
    """The place among the process's openat calls of the one that makes an unnamed file."""
    for _, place, arguments, _ in traced_calls(trace, ['openat']):
        if 'O_TMPFILE' in arguments:
            return place
    return None


class CommandFaultMatrix(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if shutil.which('strace') is None:
            raise unittest.SkipTest('strace is not installed')
        folder = tempfile.mkdtemp(prefix='hdrmend-command-faults-')
        try:
            tables.make_table(os.path.join(folder, 'ORIGINAL.DBF'), 12, {5})
            tables.make_table(os.path.join(folder, 'NEW.DBF'), 0)
            original = read_bytes(os.path.join(folder, 'ORIGINAL.DBF'))
            cls.template = read_bytes(os.path.join(folder, 'NEW.DBF'))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        count_wiped = bytearray(original)
        count_wiped[4:8] = bytes(4)
        head_wiped = bytearray(original)
        head_wiped[0:64] = bytes(64)  # the header and the first descriptor
        cut = bytearray(original[:100])  # shorter than the header the template rebuilds
        cut[0:32] = bytes(32)
        cls.scenarios = [
            Scenario('a count repair', bytes(count_wiped), ['repair', 'T.DBF']),
            Scenario('a template repair', bytes(head_wiped), ['repair', 'T.DBF', 'NEW.DBF']),
            Scenario('a template repair that grows the file', bytes(cut),
                     ['repair', 'T.DBF', 'NEW.DBF', '--force']),
            # The folder walked: T.DBF mended on its own, NEW.DBF (sound) left as it is.
            Scenario('a count repair of each table of a folder', bytes(count_wiped),
                     ['repair', '--each', '-r', '.']),
        ]
        cls.check_trace = cls.run_once(cls.scenarios[0], CHECK_TREE)['trace']
        cls.kill_scenarios = cls.scenarios + [
            Scenario('a count repair over a stale undo file', bytes(count_wiped),
                     ['repair', 'T.DBF'], stale=True),
            Scenario('a count repair without unnamed files', bytes(count_wiped),
                     ['repair', 'T.DBF'], named=True),
        ]
        for scenario in cls.kill_scenarios:
            if scenario.named:
                place = unnamed_open_place(cls.scenarios[0].repair_trace)
                assert place, 'the repair makes no unnamed file'
                scenario.unnamed_failed = 'openat:error=EOPNOTSUPP:when=%d' % place
            clean = cls.run_once(scenario, scenario.arguments, scenario.injections())
            assert clean['status'] == 0, (scenario.name, clean['err'])
            scenario.repaired = clean['table']
            scenario.repair_trace = clean['trace']
            clean_undo = cls.run_once(scenario, ['undo', UNDO], repaired_first=True)
            assert clean_undo['status'] == 0, (scenario.name, clean_undo['err'])
            scenario.undo_trace = clean_undo['trace']

    @classmethod
    def run_once(cls, scenario, arguments, injections=(), repaired_first=False, recover=False,
                 rerun=False):
        """`hdrmend ARGUMENTS` under strace with `injections`, in a fresh folder holding the
        scenario's table and the template (repaired first, untraced, when asked); what the
        run left, with `recover` what plain undo then made of it, and with `rerun` what the
        scenario's repair run again made of it instead."""
        folder = tempfile.mkdtemp(prefix=RUN_FOLDER_PREFIX)
        try:
            write_bytes(os.path.join(folder, 'T.DBF'), scenario.table)
            write_bytes(os.path.join(folder, 'NEW.DBF'), cls.template)
            if repaired_first or scenario.stale:
                subprocess.run([HDRMEND, *scenario.arguments], cwd=folder, check=True,
                               capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
            if scenario.stale and not repaired_first:
                subprocess.run([HDRMEND, 'undo', UNDO, '--keep'], cwd=folder, check=True,
                               capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
            trace_path = os.path.join(folder, '..', os.path.basename(folder) + '.trace')
            # LeakSanitizer cannot work under a tracer; a sanitized binary runs without it.
            sanitizer = os.environ.get('ASAN_OPTIONS', '')
            command = ['env', 'ASAN_OPTIONS=' + ':'.join(filter(None, [sanitizer,
                                                                      'detect_leaks=0'])),
                       'strace', '-f', '-qq', '-s', '256', '-xx', '-o', trace_path,
                       '-e', 'trace=' + ','.join(TRACED), '-e', 'signal=none']
            for injection in injections:
                command += ['-e', 'inject=' + injection]
            try:
                result = subprocess.run(command + ['--', HDRMEND, *arguments], cwd=folder,
                                        capture_output=True, stdin=subprocess.DEVNULL,
                                        timeout=60)
                with open(trace_path) as handle:
                    trace = handle.read()
            finally:
                if os.path.exists(trace_path):
                    os.remove(trace_path)
            names = os.listdir(folder)
            outcome = {
                'status': result.returncode,
                'err': result.stderr.decode('utf-8', 'replace'),
                'out': result.stdout.decode('utf-8', 'replace'),
                'trace': trace,
                'table': read_bytes(os.path.join(folder, 'T.DBF')),
                'template': read_bytes(os.path.join(folder, 'NEW.DBF')),
                'undo_kept': UNDO in names,
                'temporaries': [name for name in names if name.startswith('.')],
            }
            if recover and outcome['undo_kept']:
                undo = subprocess.run([HDRMEND, 'undo', UNDO], cwd=folder, capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=60)
                outcome['undo_status'] = undo.returncode
                outcome['undo_err'] = undo.stderr.decode('utf-8', 'replace')
                outcome['undone'] = read_bytes(os.path.join(folder, 'T.DBF'))
                outcome['undo_left'] = UNDO in os.listdir(folder)
            if (recover and outcome['undo_kept']) or rerun:
                if rerun:
                    again = subprocess.run([HDRMEND, *scenario.arguments], cwd=folder,
                                           capture_output=True, stdin=subprocess.DEVNULL,
                                           timeout=60)
                    outcome['rerun_status'] = again.returncode
                    outcome['rerun_err'] = again.stderr.decode('utf-8', 'replace')
                    outcome['rerun_table'] = read_bytes(os.path.join(folder, 'T.DBF'))
                outcome['temporaries_after'] = [name for name in os.listdir(folder)
                                                if name.startswith('.')]
            return outcome
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def check_ended_well(self, label, outcome):
        shown = '%s: status %r\n%s' % (label, outcome['status'], outcome['err'][-600:])
        self.assertIn(outcome['status'], (0, 1, 2), shown)
        if outcome['status'] != 0:
            self.assertTrue(outcome['err'].startswith('hdrmend: '), shown)
            self.assertTrue(outcome['err'].endswith('\n'), shown)
        self.assertEqual(outcome['template'], self.template, label + ': the template changed')
        return shown

    def check_recovered(self, label, scenario, outcome):
        """The table as it was with no undo file left, or given back by plain undo. A stale
        undo file over a table the run never touched is left, and undo leaves the table."""
        if scenario.stale and outcome['table'] == scenario.table:
            self.assertEqual(outcome['undone'], scenario.table, label + ': undone')
        elif outcome['undo_kept']:
            self.assertEqual(outcome['undo_status'], 0, label + ': ' + outcome['undo_err'])
            self.assertEqual(outcome['undone'], scenario.table, label + ': undone')
            self.assertFalse(outcome['undo_left'], label + ': the undo file after undo')
        else:
            self.assertEqual(outcome['table'], scenario.table, label + ': the table changed')

    def injected_runs(self, trace):
        runs = []
        for name, place, what in file_calls(trace):
            for error in ERRORS:
                for repeat, when in (('once', str(place)), ('for good', '%d+' % place)):
                    runs.append(('%s #%d (%s) %s %s' % (name, place, what[:60], error, repeat),
                                 '%s:error=%s:when=%s' % (name, error, when),
                                 error == 'EINTR' and repeat == 'once'))
        return runs

    def test_the_clean_runs_make_the_calls_the_matrix_fails(self):
        repair_calls = {name for s in self.scenarios for name, _, _ in file_calls(s.repair_trace)}
        undo_calls = {name for s in self.scenarios for name, _, _ in file_calls(s.undo_trace)}
        self.assertTrue({'openat', 'pread64', 'pwrite64', 'fsync', 'fcntl', 'close',
                         'linkat'} <= repair_calls, repair_calls)
        named_calls = {name for s in self.kill_scenarios if s.named
                       for name, _, _ in file_calls(s.repair_trace)}
        self.assertIn('renameat2', named_calls)
        self.assertNotIn('linkat', named_calls)
        self.assertTrue({'openat', 'pread64', 'pwrite64', 'fsync', 'ftruncate', 'fcntl', 'close',
                         'unlink'} <= undo_calls, undo_calls)
        grown = self.scenarios[2]
        self.assertGreater(len(grown.repaired), len(grown.table))

    def test_each_file_call_of_a_repair_failed_once_and_for_good(self):
        runs = [(scenario, label, injection, must_survive)
                for scenario in self.scenarios
                for label, injection, must_survive in self.injected_runs(scenario.repair_trace)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(
                lambda run: self.run_once(run[0], run[0].arguments, [run[2]], recover=True),
                runs))
        for (scenario, label, _, must_survive), outcome in zip(runs, outcomes):
            label = scenario.name + ': ' + label
            with self.subTest(label):
                shown = self.check_ended_well(label, outcome)
                if must_survive:
                    self.assertEqual(outcome['status'], 0, shown)
                if outcome['status'] == 0:
                    self.assertEqual(outcome['table'], scenario.repaired, label + ': repaired')
                    self.assertTrue(outcome['undo_kept'], shown)
                self.assertEqual(outcome['temporaries'], [], label + ': a temporary file left')
                # Ended before the table's first write: no undo file. After it: the undo file,
                # and the words to use it.
                changed = outcome['table'] != scenario.table
                self.assertEqual(outcome['undo_kept'], changed, shown)
                # Where another table of the folder failed, T.DBF was mended: nothing to restore.
                if changed and outcome['status'] != 0 and 'NEW.DBF:' not in outcome['err']:
                    # Named as the run named the table: "./T.DBF" where the folder was walked.
                    self.assertRegex(outcome['err'],
                                     r'restore it with: hdrmend undo (\./)?' + re.escape(UNDO),
                                     shown)
                self.check_recovered(label, scenario, outcome)

    def test_each_file_call_of_a_check_over_a_folder_failed_once_and_for_good(self):
        """check -r only reads: whatever fails, it ends with a status and its summary, and
        the tables are as they were."""
        scenario = self.scenarios[0]
        self.assertIn('openat', {name for name, _, _ in file_calls(self.check_trace)})
        runs = self.injected_runs(self.check_trace)
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(
                lambda run: self.run_once(scenario, CHECK_TREE, [run[1]]), runs))
        for (label, _, must_survive), outcome in zip(runs, outcomes):
            with self.subTest(label):
                shown = '%s: status %r\n%s%s' % (label, outcome['status'], outcome['out'],
                                                  outcome['err'])
                # T.DBF's count is wiped: 1 at least; 2 with a line on stderr for what failed.
                self.assertIn(outcome['status'], (1,) if must_survive else (1, 2), shown)
                if outcome['status'] == 2:
                    self.assertTrue(outcome['err'].startswith('hdrmend: '), shown)
                else:
                    self.assertEqual(outcome['err'], '', shown)
                self.assertIn('\nsummary: ', '\n' + outcome['out'], shown)
                self.assertEqual(outcome['table'], scenario.table, label + ': the table changed')
                self.assertEqual(outcome['template'], self.template, label + ': NEW.DBF changed')
                self.assertFalse(outcome['undo_kept'], shown)

    def test_each_file_call_of_an_undo_failed_once_and_for_good(self):
        runs = [(scenario, label, injection, must_survive)
                for scenario in self.scenarios
                for label, injection, must_survive in self.injected_runs(scenario.undo_trace)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(
                lambda run: self.run_once(run[0], ['undo', UNDO], [run[2]], repaired_first=True,
                                          recover=True),
                runs))
        for (scenario, label, _, must_survive), outcome in zip(runs, outcomes):
            label = scenario.name + ', undone: ' + label
            with self.subTest(label):
                shown = self.check_ended_well(label, outcome)
                if must_survive:
                    self.assertEqual(outcome['status'], 0, shown)
                if outcome['status'] == 0:
                    self.assertEqual(outcome['table'], scenario.table, label + ': undone')
                    self.assertFalse(outcome['undo_kept'], shown)
                self.assertEqual(outcome['temporaries'], [], label + ': a temporary file left')
                self.check_recovered(label, scenario, outcome)

    def killed_runs(self, scenarios, trace_of, arguments_of, repaired_first, rerun=False):
        """Each scenario's command killed at each of its file calls in turn, and once more
        where it ends: (scenario, label, killed, outcome) for each."""
        runs = []
        for scenario in scenarios:
            calls = [(name, place) for name, place, _ in file_calls(trace_of(scenario))
                     if not (scenario.named and name == 'openat')]
            self.assertGreater(len(calls), 0, scenario.name)
            for name, place in calls:
                runs.append((scenario, '%s #%d' % (name, place),
                             '%s:signal=SIGKILL:when=%d' % (name, place)))
            runs.append((scenario, 'no call', None))
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(
                lambda run: self.run_once(run[0], arguments_of(run[0]),
                                          run[0].injections([run[2]] if run[2] else []),
                                          repaired_first=repaired_first, recover=not rerun,
                                          rerun=rerun),
                runs))
        return [(scenario, label, kill is not None, outcome)
                for (scenario, label, kill), outcome in zip(runs, outcomes)]

    def check_killed(self, label, scenario, killed, outcome):
        if killed:
            self.assertIn(outcome['status'], (-9, 128 + 9), label + ': not killed')
        else:
            self.assertEqual(outcome['status'], 0, label + ': ' + outcome['err'])
        # Unnamed while it is written, the undo file leaves nothing behind; named, or between
        # its naming and its move over a stale one, it is cleared by the next run (an undo, or
        # the repair run again).
        if not scenario.named and not scenario.stale:
            self.assertEqual(outcome['temporaries'], [], label + ': a temporary file left')
        if 'temporaries_after' in outcome:
            self.assertEqual(outcome['temporaries_after'], [],
                             label + ': a temporary file left after the next run')

    def test_a_repair_killed_at_each_call_is_undone_by_plain_undo(self):
        killed = self.killed_runs(self.kill_scenarios, lambda s: s.repair_trace,
                                  lambda s: s.arguments, False)
        for scenario, label, was_killed, outcome in killed:
            label = '%s: killed at %s' % (scenario.name, label)
            with self.subTest(label):
                self.check_killed(label, scenario, was_killed, outcome)
                if scenario.stale and not outcome['undo_kept']:
                    self.fail(label + ': the stale undo file is gone')
                self.check_recovered(label, scenario, outcome)

    def test_a_repair_killed_before_it_wrote_the_table_runs_again(self):
        killed = self.killed_runs(self.kill_scenarios, lambda s: s.repair_trace,
                                  lambda s: s.arguments, False, rerun=True)
        for scenario, label, was_killed, outcome in killed:
            label = '%s: killed at %s, run again' % (scenario.name, label)
            with self.subTest(label):
                self.check_killed(label, scenario, was_killed, outcome)
                if was_killed and outcome['table'] == scenario.table:
                    self.assertEqual(outcome['rerun_status'], 0, label + outcome['rerun_err'])
                    self.assertEqual(outcome['rerun_table'], scenario.repaired, label)

    def test_an_undo_killed_at_each_call_is_finished_by_plain_undo(self):
        killed = self.killed_runs(self.scenarios, lambda s: s.undo_trace,
                                  lambda s: ['undo', UNDO], True)
        for scenario, label, was_killed, outcome in killed:
            label = '%s, undone: killed at %s' % (scenario.name, label)
            with self.subTest(label):
                self.check_killed(label, scenario, was_killed, outcome)
                self.check_recovered(label, scenario, outcome)


def main():
    def set_binary(path):
        global HDRMEND
        HDRMEND = path
    tables.run_tests_of(set_binary)


if __name__ == '__main__':
    main()
