#!/usr/bin/python3
"""The template command against real dBASE tools.

`hdrmend template NEW.DBF --fields LIST` must make the empty table python3-dbf makes for the
same list (dbf.Table(path, LIST, dbf_type='db3')), byte for byte but where the two writers
differ by design: the date of last update (bytes 1-3), and the four bytes 12-15 of each field
descriptor, where python3-dbf keeps the field's place in the record and CREATE writes zero
bytes. python3-dbfread and python3-dbf must read the template back with the list's fields;
`--like` on a python3-dbf table must make the same bytes as the list. And a python3-dbf table
whose whole head (the header, the descriptors and the end mark) is zeroed must be repaired
from the template and read back exactly as it was written, its bytes those python3-dbf
wrote but the date, those places and byte 29, where python3-dbf names the code page.

Usage: template_interop_test.py PATH_TO_HDRMEND [unittest options]
"""

import datetime
import os
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from dbf_tables import (DELETED_IDS, FIELD_LIST, RECORD_COUNT, header_length, make_table,
                        read_bytes, run_tests_of, write_bytes)

HDRMEND = None  # the binary under test, from the command line

# Lists in the syntax both take: python3-dbf wants N's decimals written out.
LISTS = [
    FIELD_LIST,
    'NAME C(20); AGE N(3,0); BORN D; OK L; NOTES M',
    'A C(1)',
    'CODE C(254); RATE N(19,17); TINY N(1,0); FLAG L',
]


def descriptor_place_bytes(field_count):
    """The offsets of bytes 12-15 of each descriptor."""
    return {32 + 32 * field + at for field in range(field_count) for at in range(12, 16)}


def differences(one, other):
    """The offsets where two files of one length differ."""
    return {at for at, (a, b) in enumerate(zip(one, other)) if a != b}


def fields_of(path):
    """The fields as python3-dbfread reads them: name, type, length, decimals."""
    table = dbfread.DBF(path, ignore_missing_memofile=True)
    return [(f.name, f.type, f.length, f.decimal_count) for f in table.fields], len(table)


def records_of(path):
    """The fields, the count and every record in order with its deletion state, as
    python3-dbfread reads them in the code page the tables were written in: a template's
    header names none, as CREATE's does not."""
    table = dbfread.DBF(path, load=True, encoding='cp437', char_decode_errors='strict')
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    records = [(dict(record), False) for record in table.records]
    records += [(dict(record), True) for record in table.deleted]
    return fields, table.header.numrecords, records


def list_fields(field_list):
    """The fields a list names, as python3-dbfread gives them."""
    fields = []
    for item in field_list.split(';'):
        name, spec = item.split()
        kind = spec[0]
        numbers = spec[2:-1].split(',') if '(' in spec else []
        length = int(numbers[0]) if numbers else {'D': 8, 'L': 1, 'M': 10}[kind]
        decimals = int(numbers[1]) if len(numbers) > 1 else 0
        fields.append((name, kind, length, decimals))
    return fields


class Template(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix='hdrmend-template-')
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_hdrmend(self, *arguments):
        result = subprocess.run([HDRMEND, *arguments], cwd=self.folder, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        return result.returncode, result.stdout.decode('utf-8'), result.stderr.decode('utf-8')

    def make_template(self, name, *source):
        status, out, err = self.run_hdrmend('template', name, *source)
        self.assertEqual(status, 0, err)
        self.assertIn(name + ': made an empty dBASE III table', out)
        return read_bytes(self.path(name))

    def test_the_template_is_python3_dbfs_empty_table_but_the_date_and_the_places(self):
        for index, field_list in enumerate(LISTS):
            with self.subTest(field_list=field_list):
                before = datetime.date.today()
                made = self.make_template('NEW%d.DBF' % index, '--fields', field_list)
                after = datetime.date.today()
                table = dbf.Table(self.path('PY%d.DBF' % index), field_list, dbf_type='db3')
                table.open(dbf.READ_WRITE)
                table.close()
                theirs = read_bytes(self.path('PY%d.DBF' % index))
                self.assertEqual(len(made), len(theirs))
                field_count = len(field_list.split(';'))
                allowed = {1, 2, 3} | descriptor_place_bytes(field_count)
                self.assertLessEqual(differences(made, theirs), allowed)
                # python3-dbf's bytes 12-15 are the field's place in the record; CREATE's are
                # zero, as is every byte of ours that is not a name, type, length or decimals.
                place = 1
                for field, (_, _, length, _) in enumerate(list_fields(field_list)):
                    at = 32 + 32 * field + 12
                    self.assertEqual(int.from_bytes(theirs[at:at + 4], 'little'), place)
                    self.assertEqual(made[at:at + 4], bytes(4))
                    place += length
                # Today's date, whichever side of midnight the run fell on.
                self.assertIn(made[1:4], [bytes([d.year - 1900, d.month, d.day])
                                          for d in (before, after)])

    def test_readers_read_the_template_with_the_lists_fields(self):
        for index, field_list in enumerate(LISTS):
            with self.subTest(field_list=field_list):
                name = 'NEW%d.DBF' % index
                self.make_template(name, '--fields', field_list)
                self.assertEqual(fields_of(self.path(name)), (list_fields(field_list), 0))
                if ' M' in field_list:
                    continue  # python3-dbf opens no table with memo fields but no memo file
                with dbf.Table(self.path(name)) as table:
                    self.assertEqual(len(table), 0)
                    self.assertEqual([spec.upper() for spec in table.structure()],
                                     [item.strip() for item in field_list.split(';')])

    def test_like_another_table_makes_the_same_bytes_as_its_list(self):
        make_table(self.path('ORIGINAL.DBF'), RECORD_COUNT, DELETED_IDS)
        from_list = self.make_template('LIST.DBF', '--fields', FIELD_LIST)
        from_table = self.make_template('LIKE.DBF', '--like', 'ORIGINAL.DBF')
        # But byte 29: the sister's code page (python3-dbf's cp437, 01) comes along, so that a
        # repair from the template keeps the text readable.
        code_page = read_bytes(self.path('ORIGINAL.DBF'))[29]
        self.assertEqual(code_page, 0x01)
        self.assertEqual(from_table, from_list[:29] + bytes([code_page]) + from_list[30:])

    def test_a_table_whose_head_is_zeroed_is_repaired_from_the_template(self):
        make_table(self.path('T.DBF'), RECORD_COUNT, DELETED_IDS)
        original = read_bytes(self.path('T.DBF'))
        expected = records_of(self.path('T.DBF'))
        head = header_length(original)
        self.assertEqual(original[head - 1], 0x0D)  # the end mark, the head's last byte
        write_bytes(self.path('T.DBF'), bytes(head) + original[head:])
        self.make_template('NEW.DBF', '--fields', FIELD_LIST)
        status, out, err = self.run_hdrmend('repair', 'T.DBF', 'NEW.DBF')
        self.assertEqual(status, 0, err)
        self.assertIn('count 0 -> %d' % RECORD_COUNT, out)
        self.assertEqual(records_of(self.path('T.DBF')), expected)
        # Byte for byte the table python3-dbf wrote, but the date, the places it keeps in
        # the descriptors, and byte 29, where it names the code page (cp437) CREATE leaves 0.
        repaired = read_bytes(self.path('T.DBF'))
        self.assertEqual(len(repaired), len(original))
        self.assertLessEqual(differences(repaired, original),
                             {1, 2, 3, 29} | descriptor_place_bytes(len(expected[0])))


if __name__ == '__main__':
    run_tests_of(lambda path: globals().update(HDRMEND=path))
