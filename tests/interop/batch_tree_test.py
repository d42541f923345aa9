#!/usr/bin/python3
"""check -r and repair --each -r on the real binary, over a tree in a scratch folder.

The tree holds tables of python3-dbf, pyshp and ogr2ogr (sound ones, and copies with the
count wiped and with the whole head wiped), the other files those writers leave (.shp, .shx,
.prj, .csv), a text file, a link to a table, a link to a folder above (a loop, were it
followed), a link that leads nowhere, a FIFO named like a table and a table no one may read.
Where the suite runs as root the binary runs as nobody (setpriv), so that the unreadable
table is one. Then, as a table of cases: the tables found and their order (the byte order of
the paths), the summary, the JSON Lines (each line a document of its own) and the statuses;
the same output for -j 1 and -j 8; the progress line on a terminal's stderr only; Ctrl+C
ending the run with the summary of what was judged and status 130; and repair --each -r
mending what needs no template, with undo files that give the tables back, dbfread reading
the mended tables' records as written.

Usage: batch_tree_test.py PATH_TO_HDRMEND [unittest options]
"""

import json
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import dbfread

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from dbf_tables import read_bytes, run_tests_of, write_bytes  # noqa: E402
from writer_tables import FIXED_DATE, TABLES  # noqa: E402

HDRMEND = None
AS_NOBODY = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] \
    if os.geteuid() == 0 else []


def hdrmend(*arguments, **options):
    return subprocess.run(AS_NOBODY + [HDRMEND] + list(arguments), capture_output=True,
                          timeout=120, **options)


def dated(path):
    data = bytearray(read_bytes(path))
    data[1:4] = FIXED_DATE
    write_bytes(path, bytes(data))


def count_wiped(data):
    return data[:4] + bytes(4) + data[8:]


def head_wiped(data):
    header_length = int.from_bytes(data[8:10], 'little')
    return bytes(header_length) + data[header_length:]


class BatchTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='hdrmend-tree-')
        os.chmod(cls.scratch, 0o755)
        cls.root = os.path.join(cls.scratch, 'tree')
        cls.sound = []     # the sound tables' paths, as the binary names them
        cls.damaged = {}   # path: the problem the copy was given
        for writer, mix, write, fields, count in TABLES:
            folder = os.path.join(cls.root, writer, mix.replace(' ', '-'))
            os.makedirs(folder)
            path = os.path.join(folder, 'DATA.dbf' if writer != 'python3-dbf' else 'Data.DBF')
            write(path, writer + mix, fields, count)
            dated(path)
            cls.sound.append(path)
            data = read_bytes(path)
            write_bytes(os.path.join(folder, 'count.dbf'), count_wiped(data))
            cls.damaged[os.path.join(folder, 'count.dbf')] = 'count'
            write_bytes(os.path.join(folder, 'head-wiped.dbf'), head_wiped(data))
            cls.damaged[os.path.join(folder, 'head-wiped.dbf')] = 'head'
        write_bytes(os.path.join(cls.root, 'notes.txt'), b'no table\n')
        write_bytes(os.path.join(cls.root, 'README.DBF.txt'), b'no table either\n')
        os.symlink(os.path.relpath(cls.sound[0], cls.root), os.path.join(cls.root, 'alias.dbf'))
        os.symlink('..', os.path.join(cls.root, 'python3-dbf', 'up.dbf'))
        os.symlink('..', os.path.join(cls.root, 'pyshp', 'up'))
        os.symlink('missing.dbf', os.path.join(cls.root, 'dangling.dbf'))
        os.mkfifo(os.path.join(cls.root, 'pipe.dbf'))
        cls.locked = os.path.join(cls.root, 'locked', 'SECRET.DBF')
        os.makedirs(os.path.dirname(cls.locked))
        shutil.copyfile(cls.sound[0], cls.locked)
        os.chmod(cls.locked, 0)
        cls.tables = sorted(cls.sound + list(cls.damaged) + [os.path.join(cls.root, 'alias.dbf'),
                                                            cls.locked],
                            key=os.fsencode)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def brief_paths(self, out):
        return [line.split(': ')[0] for line in out.decode().splitlines()
                if not line.startswith(('summary: ', '  '))]

    def test_statuses_order_summary_and_json_lines(self):
        sound_only = os.path.join(self.root, 'pyshp', 'mixed', 'DATA.dbf')
        cases = [
            # name, arguments, status, the tables in order, the summary's first line
            ('the whole tree', ['check', '-r', self.root, '--brief'], 2, self.tables,
             'summary: %d tables: %d sound, %d damaged, 0 not judged, 1 unreadable' % (
                 len(self.tables), len(self.sound) + 1, len(self.damaged))),
            ('a sound table named', ['check', '-r', '--brief', sound_only], 0, [sound_only],
             'summary: 1 table: 1 sound, 0 damaged, 0 not judged, 0 unreadable'),
            ('one writer, damaged', ['check', '-r', os.path.join(self.root, 'ogr2ogr'),
                                     '--brief'], 1,
             [t for t in self.tables if '/ogr2ogr/' in t],
             'summary: 6 tables: 2 sound, 4 damaged, 0 not judged, 0 unreadable'),
            ('a file named whatever its name', ['check', '-r', '--brief',
                                                os.path.join(self.root, 'notes.txt')], 1,
             [os.path.join(self.root, 'notes.txt')],
             'summary: 1 table: 0 sound, 1 damaged, 0 not judged, 0 unreadable'),
            ('a link to a folder named', ['check', '-r', '--brief',
                                          os.path.join(self.root, 'pyshp', 'up')], 2,
             [t.replace(self.root, os.path.join(self.root, 'pyshp', 'up'), 1)
              for t in self.tables],
             'summary: %d tables: ' % len(self.tables)),
        ]
        for name, arguments, status, tables, summary in cases:
            with self.subTest(name):
                run = hdrmend(*arguments)
                self.assertEqual(run.returncode, status, run.stderr)
                # An unreadable table is told on stderr alone, as check tells one.
                self.assertEqual(self.brief_paths(run.stdout),
                                 [t for t in tables if not t.endswith('SECRET.DBF')])
                self.assertIn('\n' + summary, run.stdout.decode())
                if status == 2:
                    self.assertIn(b'SECRET.DBF: Permission denied', run.stderr)
                # The same tables as JSON Lines, each line read on its own.
                arguments = [a for a in arguments if a != '--brief'] + ['--json']
                run = hdrmend(*arguments)
                self.assertEqual(run.returncode, status)
                self.assertEqual(run.stderr, b'')
                documents = [json.loads(line) for line in run.stdout.splitlines()]
                self.assertEqual([d['files'][0]['path'] for d in documents[:-1]], tables)
                self.assertTrue(all(d['format'] == 'hdrmend-check' for d in documents[:-1]))
                self.assertEqual(documents[-1]['format'], 'hdrmend-check-summary')
                self.assertEqual(documents[-1]['status'], status)
                self.assertEqual(documents[-1]['tables'], len(tables))

    def test_threads_change_nothing_but_the_time(self):
        one = hdrmend('check', '-r', self.root, '-j', '1')
        many = hdrmend('check', '-r', self.root, '-j8')
        self.assertEqual(one.stdout, many.stdout)
        self.assertEqual(one.stderr, many.stderr)
        self.assertEqual(one.returncode, 2)

    def test_progress_only_on_a_terminal(self):
        piped = hdrmend('check', '-r', self.root, '--brief')
        self.assertNotIn(b'\r', piped.stderr)
        primary, secondary = pty.openpty()
        try:
            run = subprocess.run(AS_NOBODY + [HDRMEND, 'check', '-r', self.root, '--brief'],
                                 stdout=subprocess.PIPE, stderr=secondary, timeout=120)
            os.close(secondary)
            said = b''
            try:
                while True:
                    piece = os.read(primary, 4096)
                    if not piece:
                        break
                    said += piece
            except OSError:
                pass  # the terminal's other end is closed: all is read
        finally:
            os.close(primary)
        self.assertEqual(run.stdout, piped.stdout)
        # A run this short may end before the first redraw; whatever was drawn is taken off.
        if b'tables done' in said:
            self.assertTrue(said.endswith(b'\r\x1b[K') or said.endswith(b'denied\r\n'), said)

    def test_ctrl_c_ends_with_the_summary_of_what_was_judged(self):
        many = os.path.join(self.scratch, 'many')
        os.makedirs(many)
        data = read_bytes(self.sound[0])
        for folder in range(30):
            os.makedirs(os.path.join(many, 'f%02d' % folder))
            for table in range(1000):
                write_bytes(os.path.join(many, 'f%02d' % folder, 't%04d.dbf' % table), data)
        try:
            process = subprocess.Popen(AS_NOBODY + [HDRMEND, 'check', '-r', many, '--brief',
                                                    '-j', '1'],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       bufsize=0)
            first = process.stdout.readline()
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=60)
            out = first + out
            self.assertEqual(process.returncode, 130, err)
            lines = out.decode().splitlines()
            judged = [line for line in lines if line.endswith(': sound')]
            self.assertLess(len(judged), 30000)
            self.assertEqual(lines[-1], 'summary: %d tables judged before the interrupt: '
                             '%d sound, 0 damaged, 0 not judged, 0 unreadable'
                             % (len(judged), len(judged)))
            self.assertEqual(err, b'hdrmend: interrupted\n')
        finally:
            shutil.rmtree(many)

    def test_repair_each_mends_what_needs_no_template(self):
        copy = os.path.join(self.scratch, 'copy')
        shutil.copytree(self.root, copy, symlinks=True,
                        ignore=lambda folder, names: [n for n in names if n in ('locked',
                                                                                'pipe.dbf')])
        if AS_NOBODY:
            # The repairs write the tables and put undo files beside them as nobody.
            for folder, names, files in os.walk(copy):
                for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                    os.chown(name, 65534, 65534, follow_symlinks=False)
        try:
            before = {}
            for path in self.damaged:
                before[path] = read_bytes(path.replace(self.root, copy, 1))
            dry = hdrmend('repair', '--each', '-r', copy, '--dry-run')
            self.assertEqual(dry.returncode, 1, dry.stderr)
            for path, data in before.items():
                self.assertEqual(read_bytes(path.replace(self.root, copy, 1)), data)
            run = hdrmend('repair', '--each', '-r', copy)
            self.assertEqual(run.returncode, 1, run.stderr)
            out = run.stdout.decode()
            self.assertIn('summary: %d tables: %d mended, %d sound, %d left untouched, '
                          '0 not judged, 0 failed' % (len(self.tables) - 1, len(TABLES),
                                                      len(self.sound) + 1, len(TABLES)), out)
            for path, damage in self.damaged.items():
                mended = path.replace(self.root, copy, 1)
                if damage == 'count':
                    sound = [s for s in self.sound
                             if os.path.dirname(s) == os.path.dirname(path)][0]
                    self.assertEqual(
                        [dict(r) for r in dbfread.DBF(mended, encoding='cp437')],
                        [dict(r) for r in dbfread.DBF(sound, encoding='cp437')])
                    self.assertTrue(os.path.exists(mended + '.undo'))
                else:
                    self.assertEqual(read_bytes(mended), before[path])
                    self.assertIn(mended + ': left untouched (', out)
            # Every table left is one that needs a template: check says so and offers the way.
            check = hdrmend('check', '-r', copy, '--json')
            summary = json.loads(check.stdout.splitlines()[-1])
            self.assertEqual(summary['damaged'], len(TABLES))
            self.assertEqual(summary['mended_by_each'], 0)
            for path in self.damaged:
                undo = path.replace(self.root, copy, 1) + '.undo'
                if os.path.exists(undo):
                    self.assertEqual(hdrmend('undo', undo).returncode, 0)
                    self.assertEqual(read_bytes(undo[:-len('.undo')]), before[path])
        finally:
            shutil.rmtree(copy)


def set_binary(path):
    global HDRMEND
    HDRMEND = path


if __name__ == '__main__':
    run_tests_of(set_binary)
