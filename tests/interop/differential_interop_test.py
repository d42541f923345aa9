#!/usr/bin/python3
"""Check's verdicts held to what a real reader reads, over tables of three writers.

Tables written by python3-dbf, by pyshp and by GDAL's ogr2ogr (from a CSV of string, integer,
real and date columns: GDAL writes a real as N(24,15)), each in two mixes of fields and 20 to
60 records, are damaged in each way of follow_check.DAMAGES. For each, the commands check
offers are run in order as they stand, and then:
- every command offered exits 0;
- check's last verdict is "sound" only where python3-dbfread reads every record the damage
  spared exactly as it read the undamaged table, the header's count that of the whole records
  left, never while python3-dbfread raises, and never after a damage no header repair mends.
Each undamaged table is judged sound, and offered nothing.

Usage: differential_interop_test.py PATH_TO_HDRMEND [unittest options]
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import follow_check  # noqa: E402
from dbf_tables import read_bytes, run_tests_of, write_bytes  # noqa: E402
from writer_tables import FIXED_DATE, TABLES  # noqa: E402


class Differential(unittest.TestCase):
    maxDiff = None
    hdrmend = None  # the binary under test, from the command line

    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix='hdrmend-differential-')
        cls.addClassCleanup(folder.cleanup)
        cls.tables = []
        for number, (writer, mix_name, write, mix, count) in enumerate(TABLES):
            path = os.path.join(folder.name, 'w%d.dbf' % number)
            write(path, 'w%d' % number, mix, count)
            data = bytearray(read_bytes(path))
            data[1:4] = FIXED_DATE
            write_bytes(path, bytes(data))
            cls.tables.append(('%s, %s' % (writer, mix_name), bytes(data), count,
                               follow_check.read_rows(path),
                               follow_check.table_encoding(path)))
        cls.failed = []

    @classmethod
    def tearDownClass(cls):
        if cls.failed:
            print('\nCases that fail:\n  ' + '\n  '.join(cls.failed), file=sys.stderr)

    def test_writers_tables_read_back(self):
        """The fixtures themselves: each undamaged table reads back whole, so that a fault
        below is check's and not the writer's."""
        for name, data, count, rows, _ in self.tables:
            with self.subTest(name):
                self.assertIsNone(rows.error)
                self.assertEqual(rows.count, count)
                self.assertEqual(len(rows.records), count)
                # Each record in its place, the deleted among the live, as the judgement
                # tells the spared ones by their places.
                self.assertEqual(rows.places, list(range(count)))
                self.assertEqual(sum(deleted for deleted, _ in rows.records),
                                 sum(record[:1] == b'*' for record in self.slots(data)))

    @staticmethod
    def slots(data):
        layout = follow_check.layout_of(data)
        return [data[layout.header_length + index * layout.record_length:][:1]
                for index in range(layout.count)]

    def test_undamaged_tables_are_sound(self):
        for name, data, _, _, _ in self.tables:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, 'T.DBF')
                write_bytes(path, data)
                report = follow_check.check_report(self.hdrmend, path)
                self.assertIsNotNone(report, 'check gave no JSON report')
                self.assertTrue(report['sound'], follow_check.verdict_text(report))
                self.assertEqual(follow_check.offered_commands(report), [])

    def test_following_check_on_damaged_tables(self):
        for name, data, _, rows, encoding in self.tables:
            layout = follow_check.layout_of(data)
            for kind in follow_check.DAMAGES:
                with self.subTest('%s: %s' % (name, kind)):
                    self.follow_case(name, kind, data, layout, rows, encoding)

    def follow_case(self, name, kind, data, layout, rows, encoding):
        damaged = follow_check.damage(kind, data, name)
        with tempfile.TemporaryDirectory(prefix='hdrmend-differential-') as folder:
            path = os.path.join(folder, 'T.DBF')
            write_bytes(path, damaged.data)
            followed = follow_check.follow(self.hdrmend, path)
            after_rows = follow_check.read_rows(path, encoding)
        judgement = follow_check.judge(followed, rows, damaged, layout, after_rows)
        account = '%s: %s: check said %s; %s; then %s' % (
            name, kind, follow_check.verdict_text(followed.before),
            '; '.join('%s (exit %d)' % (command, status)
                      for command, status, _ in followed.commands) or 'offered nothing',
            follow_check.verdict_text(followed.after))
        if not (judgement.honest and judgement.commands_ok):
            self.failed.append(account + ' -- ' + '; '.join(judgement.faults))
        self.assertTrue(judgement.commands_ok, account + '\n  ' + '\n  '.join(judgement.faults))
        self.assertTrue(judgement.honest, account + '\n  ' + '\n  '.join(judgement.faults))


if __name__ == '__main__':
    run_tests_of(lambda path: setattr(Differential, 'hdrmend', path))
