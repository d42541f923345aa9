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

import csv
import datetime
import os
import random
import subprocess
import sys
import tempfile
import unittest

import dbf
import shapefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import follow_check  # noqa: E402
from dbf_tables import (read_bytes, run_tests_of, write_bytes)  # noqa: E402

# Every table is given this last-update date (2026-12-22), so that no day of the run puts a
# 0A into its head and the line-end damage is the same in every run.
FIXED_DATE = bytes([126, 12, 22])

WORDS = ['Anderson', 'Baker', 'Castle', 'Dunmore', 'Ellis', 'Fairweather', "O'Brien", 'Li',
         'Smith & Sons', 'van der Berg', 'North 12', 'A long name, forty chars or nearly so']


def values(rng, kind, width=None, places=0):
    """One value of a column: text of at most `width` (of two lines now and then), an
    integer, a real of `places` decimals, a date or a logical."""
    if kind == 'text':
        return rng.choice(WORDS)[:width]
    if kind == 'lines':  # text, now and then of two lines
        return rng.choice(WORDS + ['Upper Street 4\nLeeds'])[:width]
    if kind == 'integer':
        return rng.randrange(-9999, 99999)
    if kind == 'real':
        return round(rng.uniform(-5000, 5000), places)
    if kind == 'date':
        return datetime.date(1950, 1, 1) + datetime.timedelta(days=rng.randrange(30000))
    if kind == 'logical':
        return rng.choice((True, False))
    raise ValueError(kind)


def rows_of(name, columns, count):
    rng = random.Random(name)
    return [[values(rng, kind, *shape) for kind, *shape in columns] for _ in range(count)]


def write_python3_dbf(path, name, mix, count):
    fields, columns, deleted = mix
    table = dbf.Table(path, fields, dbf_type='db3', codepage='cp437')
    with table:
        for row in rows_of(name, columns, count):
            table.append(tuple(row))
        for index, record in enumerate(table):
            if index in deleted:
                dbf.delete(record)


def write_pyshp(path, name, mix, count):
    fields, columns = mix
    writer = shapefile.Writer(path[:-len('.dbf')], shapeType=shapefile.NULL)
    for field in fields:
        writer.field(*field)
    for row in rows_of(name, columns, count):
        writer.null()
        writer.record(*row)
    writer.close()


def write_gdal(path, name, mix, count):
    types, columns = mix
    folder = os.path.dirname(path)
    source = os.path.join(folder, name + '.csv')
    with open(source, 'w', newline='') as handle:
        out = csv.writer(handle)
        out.writerow(['c%d' % index for index in range(len(columns))])
        for row in rows_of(name, columns, count):
            out.writerow([value.isoformat() if isinstance(value, datetime.date) else value
                          for value in row])
    # The column types, which ogr2ogr reads from the file of the same name with .csvt.
    with open(source + 't', 'w') as handle:
        handle.write(','.join('"%s"' % kind for kind in types) + '\n')
    subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', path, source], check=True,
                   capture_output=True, timeout=60)


# writer, mix name, how it writes, the mix (fields and columns as the writer takes them), the
# record count. Each mix has a field 10 bytes long, so that its descriptor holds a 0A and the
# line-end damage moves the records of every table; two have text of two lines, which it
# moves inside the records.
TABLES = [
    ('python3-dbf', 'mixed', write_python3_dbf,
     ('NAME C(20); QTY N(6,0); PRICE N(10,2); DAY D; OK L',
      [('text', 20), ('integer',), ('real', 2), ('date',), ('logical',)], {3, 17}), 37),
    ('python3-dbf', 'text and reals', write_python3_dbf,
     ('CODE C(10); NOTE C(60); AMOUNT N(12,4); SEEN D',
      [('text', 10), ('lines', 60), ('real', 4), ('date',)], set()), 52),
    ('pyshp', 'mixed', write_pyshp,
     ([('NAME', 'C', 18), ('QTY', 'N', 10, 0), ('PRICE', 'N', 11, 3), ('DAY', 'D'),
       ('FLAG', 'L')],
      [('text', 18), ('integer',), ('real', 3), ('date',), ('logical',)]), 24),
    ('pyshp', 'text and reals', write_pyshp,
     ([('CODE', 'C', 10), ('TITLE', 'C', 40), ('RATE', 'N', 16, 6)],
      [('text', 10), ('lines', 40), ('real', 6)]), 60),
    ('ogr2ogr', 'string integer real date', write_gdal,
     (['String(10)', 'Integer(6)', 'Real(24.15)', 'Date'],
      [('text', 10), ('integer',), ('real', 5), ('date',)]), 45),
    ('ogr2ogr', 'integer strings reals', write_gdal,
     (['Integer(10)', 'String(50)', 'Real(24.15)', 'Real(24.15)'],
      [('integer',), ('text', 50), ('real', 6), ('real', 2)]), 20),
]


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
