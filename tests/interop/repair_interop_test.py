#!/usr/bin/python3
"""Interoperability of the repair with real dBASE tools.

A table is written with python3-dbf, a copy of it is damaged, and the real hdrmend binary
repairs the copy through a pseudo-terminal, answering its questions as a user would. The
repaired file must then read back with python3-dbfread and python3-dbf and convert with
pgdbf, its records equal to the original's wherever the damage spared them, and its bytes
exactly what the repair writes: the new-structure file's head with the typed count, the
first record's deletion flag a blank only where the damage hit it, and the damaged file's own
bytes behind it, its length unchanged. Small tables (one record, none, a deleted first
record) come back exactly as they were written. Tables of both header styles (the records
right behind the end mark, 32n + 33, or one byte further, 32n + 34) repaired from templates
of both styles read back as they were written, the header length that of the table's own
records. Names of no usable file are refused with nothing made or written.

Usage: repair_interop_test.py PATH_TO_HDRMEND [unittest options]
"""

import concurrent.futures
import os
import random
import re
import struct
import sys
import tempfile
import unittest

import dbf
import dbfread

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from dbf_tables import (DELETED_IDS, FIELD_COUNT, RECORD_COUNT, copy_rows, dbf_rows, header_length,  # noqa: E402
                        make_table, make_tables, pgdbf_sql, read_bytes, read_table, restyled,
                        run_tests_of, WipedBytesParser, write_bytes)
import dialogue_session  # noqa: E402
from dialogue_session import (COUNT_QUESTION, FIRST_QUESTION, PtySession,  # noqa: E402
                              SECOND_QUESTION)

HDRMEND = None  # the binary under test, from the command line

class Repair(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix='hdrmend-interop-')
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        make_tables(self.folder)
        self.original = read_bytes(self.path('ORIGINAL.DBF'))
        self.new = read_bytes(self.path('NEW.DBF'))
        self.header_length = int.from_bytes(self.new[8:10], 'little')
        self.record_length = int.from_bytes(self.new[10:12], 'little')

    def path(self, name):
        return os.path.join(self.folder, name)

    def damage(self, change):
        damaged = bytearray(self.original)
        change(damaged)
        with open(self.path('DAMAGED.DBF'), 'wb') as handle:
            handle.write(damaged)
        return bytes(damaged)

    def start(self, folder=None):
        session = PtySession(folder or self.folder)
        self.addCleanup(session.close)
        return session

    def repair(self, typed_count, damaged_name='DAMAGED.DBF', structure_name='NEW.DBF',
               folder=None):
        """Runs the dialogue in `folder` (the test's own by default); the count the program
        showed as claimed by the damaged file."""
        session = self.start(folder)
        at = session.wait_for(FIRST_QUESTION)
        session.type(damaged_name + '\r')
        at = session.wait_for(SECOND_QUESTION, at)
        session.type(structure_name + '\r')
        at = session.wait_for(COUNT_QUESTION, at)
        shown = re.search(r'Number of records in %s = *(-?\d+)' % re.escape(damaged_name),
                          session.transcript())
        self.assertIsNotNone(shown, 'no record count shown:\n' + session.transcript())
        session.type('%d\r' % typed_count)
        session.wait_for('FINISHED!', at)
        status = session.finish()
        self.assertEqual(status, 0, 'exit status; transcript:\n' + session.transcript())
        return int(shown.group(1))

    def check_repair(self, damaged, wiped_end=0):
        """Repairs DAMAGED.DBF, typing the true count, and checks the result; records with a
        byte below `wiped_end` are not compared."""
        shown = self.repair(RECORD_COUNT)
        self.assertEqual(shown, struct.unpack('<h', damaged[4:6])[0],
                         'the count shown is not bytes 4-5 of the damaged file')
        repaired = read_bytes(self.path('DAMAGED.DBF'))
        self.check_bytes(damaged, repaired)
        self.check_records(wiped_end)
        self.check_pgdbf(wiped_end)

    def expected_repair(self, damaged, typed_count, template=None, records_start=None):
        """The bytes a repair must leave: the template's (the new structure's) first q bytes,
        q = min(h, 32n + 34, where the records start), with the typed count and that start in
        bytes 8-9, the first deletion flag a blank where it is damaged (not where the first
        record is all zero bytes), the rest as it was."""
        template = self.new if template is None else template
        start = header_length(template) if records_start is None else records_start
        q = min(header_length(template), 32 * FIELD_COUNT + 34, start)
        expected = bytearray(damaged)
        expected[:q] = template[:q]
        expected[4:6] = typed_count.to_bytes(2, 'little')
        expected[8:10] = start.to_bytes(2, 'little')
        if typed_count != 0 and len(damaged) > start:
            flag = damaged[start]
            record_length = int.from_bytes(template[10:12], 'little')
            zeroed_whole = not any(damaged[start:start + record_length])
            if (flag not in b' *' and not (flag == 0x1A and len(damaged) == start + 1)
                    and not zeroed_whole):
                expected[start] = ord(' ')
        return bytes(expected)

    def check_bytes(self, damaged, repaired, typed_count=RECORD_COUNT):
        self.assertEqual(len(repaired), len(damaged), 'the length changed')
        self.assertSameBytes(repaired, self.expected_repair(damaged, typed_count), 0,
                             'the repaired bytes')

    def assertSameBytes(self, actual, expected, offset, what):
        """Fails naming the file offsets that differ and their bytes."""
        if bytes(actual) == bytes(expected):
            return
        differences = ['offset %d: %s, expected %s' % (
            offset + i,
            '%02x' % actual[i] if i < len(actual) else 'missing',
            '%02x' % expected[i] if i < len(expected) else 'none')
            for i in range(max(len(actual), len(expected)))
            if i >= len(actual) or i >= len(expected) or actual[i] != expected[i]]
        self.fail('%s (%d bytes differ):\n  %s' % (
            what, len(differences), '\n  '.join(differences[:16])))

    def spared_ids(self, wiped_end):
        first_spared = max(0, -(-(wiped_end - self.header_length) // self.record_length))
        return range(first_spared + 1, RECORD_COUNT + 1)

    def check_records(self, wiped_end):
        fields, count, records = read_table(self.path('ORIGINAL.DBF'))
        self.assertEqual(len(records), RECORD_COUNT)
        parser = WipedBytesParser if wiped_end else dbfread.FieldParser
        repaired_fields, repaired_count, repaired = read_table(self.path('DAMAGED.DBF'), parser)
        self.assertEqual(repaired_fields, fields)
        self.assertEqual(repaired_count, RECORD_COUNT, 'record count read by dbfread')
        ids = self.spared_ids(wiped_end)
        self.assertGreater(len(ids), RECORD_COUNT // 2)
        for record_id in ids:
            self.assertEqual(repaired.get(record_id), records[record_id],
                             'record %d as dbfread reads it' % record_id)
        if not wiped_end:
            self.assertEqual(repaired, records)
        # python3-dbf, which wrote the original, opens the repaired file as well.
        table = dbf.Table(self.path('DAMAGED.DBF'))
        with table:
            self.assertEqual(len(table), RECORD_COUNT)
            self.assertEqual(table.field_names, ['id', 'name', 'amount', 'born', 'active'])
            last = table[RECORD_COUNT - 1]
            self.assertEqual(last.id, RECORD_COUNT)

    def check_pgdbf(self, wiped_end):
        status, sql, errors = pgdbf_sql(self.path('DAMAGED.DBF'))
        self.assertEqual(status, 0, 'pgdbf failed: %r' % errors)
        self.assertIn('CREATE TABLE damaged (id NUMERIC(4), name VARCHAR(20), '
                      'amount NUMERIC(10, 2), born DATE, active BOOLEAN);', sql)
        _, original_sql, _ = pgdbf_sql(self.path('ORIGINAL.DBF'))
        expected_rows = copy_rows(original_sql)
        rows = copy_rows(sql)
        if wiped_end:
            spared = {str(record_id) for record_id in self.spared_ids(wiped_end)}
            expected_rows = [row for row in expected_rows if row.split('\t')[0] in spared]
            rows = [row for row in rows if row.split('\t')[0] in spared]
            self.assertEqual(rows, expected_rows)
        else:
            self.assertEqual(sql, original_sql.replace('original', 'damaged'))
        self.assertEqual(len(expected_rows),
                         len(self.spared_ids(wiped_end)) - len(DELETED_IDS))

    def test_the_header_python_dbf_writes(self):
        n = FIELD_COUNT
        self.assertIn(self.header_length, (32 * n + 33, 32 * n + 34))
        self.assertEqual(self.new[32 * n + 32], 0x0D, 'end mark of the field descriptors')
        self.assertEqual(int.from_bytes(self.original[4:8], 'little'), RECORD_COUNT)
        self.assertEqual(len(self.original),
                         self.header_length + RECORD_COUNT * self.record_length + 1)

    def test_zeroed_record_count(self):
        def zero_count(data):
            data[4:8] = bytes(4)
        self.check_repair(self.damage(zero_count))

    def test_first_32_bytes_random(self):
        def scramble(data):
            data[0:32] = random.Random(1984).randbytes(32)
        damaged = self.damage(scramble)
        self.assertNotEqual(damaged[4:6], self.original[4:6])
        self.check_repair(damaged)

    def test_first_512_bytes_zeroed(self):
        def wipe(data):
            data[0:512] = bytes(512)
        self.check_repair(self.damage(wipe), wiped_end=512)

    def test_templates_of_either_header_style_mend_tables_of_either_style(self):
        def zero_first_32(data):
            data[0:32] = bytes(32)

        def zero_head(data):
            data[0:header_length(data)] = bytes(header_length(data))

        cases = [(table_style, template_style, damage)
                 for table_style in (33, 34) for template_style in (33, 34)
                 for damage in (zero_first_32, zero_head)]

        def repaired_in_a_folder(case):
            """Each case in a folder of its own, so that the dialogues (and their closing
            pauses) run side by side: the table as written, damaged, and what was left."""
            table_style, template_style, damage = case
            folder = self.path('%d-%d-%s' % case)
            os.mkdir(folder)
            template = restyled(self.new, template_style)
            write_bytes(os.path.join(folder, 'STYLED.DBF'), template)
            table = restyled(self.original, table_style)
            damaged = bytearray(table)
            damage(damaged)
            write_bytes(os.path.join(folder, 'DAMAGED.DBF'), damaged)
            self.repair(RECORD_COUNT, structure_name='STYLED.DBF', folder=folder)
            return folder, template, table, bytes(damaged)

        with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
            outcomes = list(pool.map(repaired_in_a_folder, cases))
        _, _, original_records = read_table(self.path('ORIGINAL.DBF'))
        original_rows = dbf_rows(self.path('ORIGINAL.DBF'))
        _, original_sql, _ = pgdbf_sql(self.path('ORIGINAL.DBF'))
        for (table_style, template_style, damage), (folder, template, table, damaged) in zip(
                cases, outcomes):
            with self.subTest(table=table_style, template=template_style,
                              damage=damage.__name__):
                repaired_path = os.path.join(folder, 'DAMAGED.DBF')
                repaired = read_bytes(repaired_path)
                start = header_length(table)
                self.assertEqual(header_length(repaired), start, 'bytes 8-9')
                self.assertSameBytes(repaired[start:], table[start:], start, 'the records')
                self.assertSameBytes(
                    repaired, self.expected_repair(damaged, RECORD_COUNT, template, start), 0,
                    'the repaired bytes')
                _, count, records = read_table(repaired_path)
                self.assertEqual(count, RECORD_COUNT, 'dbfread: the record count')
                self.assertEqual(records, original_records, 'dbfread: the records')
                self.assertEqual(dbf_rows(repaired_path), original_rows,
                                 'python3-dbf: the records')
                status, sql, errors = pgdbf_sql(repaired_path)
                self.assertEqual(status, 0, 'pgdbf failed: %r' % errors)
                self.assertEqual(sql, original_sql.replace('original', 'damaged'),
                                 'pgdbf: the table')

    def test_missing_new_structure_file_is_refused(self):
        os.remove(self.path('NEW.DBF'))
        damaged = self.damage(lambda data: data.__setitem__(slice(4, 8), bytes(4)))
        session = self.start()
        at = session.wait_for(FIRST_QUESTION)
        session.type('DAMAGED.DBF\r')
        at = session.wait_for(SECOND_QUESTION, at)
        session.type('NEW.DBF\r')
        at = session.wait_for('NEW.DBF', at)  # the echo of the answer
        status = session.finish()
        transcript = session.transcript()
        message = transcript[at:]
        shown = '; transcript:\n' + transcript
        self.assertIn('NEW.DBF', message, 'the message does not name the file' + shown)
        self.assertIn('there is no file of that name.', message, shown)
        self.assertIn('Nothing was written.', message, shown)
        self.assertNotIn(COUNT_QUESTION, message, shown)
        self.assertEqual(status, 3, 'exit status; transcript:\n' + session.transcript())
        self.assertEqual(read_bytes(self.path('DAMAGED.DBF')), damaged)
        self.assertFalse(os.path.exists(self.path('NEW.DBF')), 'the missing file was made')

    def run_refused(self, damaged_name, structure_name='NEW.DBF'):
        """Answers both questions; the text shown behind them and the exit status."""
        session = self.start()
        at = session.wait_for(FIRST_QUESTION)
        session.type(damaged_name + '\r')
        at = session.wait_for(SECOND_QUESTION, at)
        session.type(structure_name + '\r')
        at = session.wait_for(structure_name, at)  # the echo of the answer
        status = session.finish()
        return session.transcript()[at:], status, session.transcript()

    def test_names_of_no_usable_file_are_refused_with_nothing_made(self):
        os.mkdir(self.path('FOLDER.DBF'))
        with open(self.path('EMPTY.DBF'), 'wb'):
            pass
        make_table(self.path('twice.dbf'), 1)
        make_table(self.path('Twice.dbf'), 1)
        cases = [
            ('a mistyped damaged name', 'CUSTOMR.DBF', 'there is no file of that name.'),
            ('an empty file', 'EMPTY.DBF', 'it is empty.'),
            ('a folder', 'FOLDER.DBF', 'it is a folder or a device, not a file.'),
            ('two files in other letter cases', 'TWICE.DBF',
             'several files have that name in other letter cases.'),
        ]
        for rule, name, reason in cases:
            with self.subTest(rule):
                before = {entry: (read_bytes(self.path(entry))
                                  if os.path.isfile(self.path(entry)) else None)
                          for entry in os.listdir(self.folder)}
                message, status, transcript = self.run_refused(name)
                shown = '; transcript:\n' + transcript
                self.assertIn(name + ' cannot be repaired:', message, shown)
                self.assertIn(reason, message, shown)
                self.assertIn('Nothing was written.', message, shown)
                self.assertEqual(status, 3, shown)
                after = {entry: (read_bytes(self.path(entry))
                                 if os.path.isfile(self.path(entry)) else None)
                         for entry in os.listdir(self.folder)}
                self.assertEqual(after, before, 'a file was made or changed')

    def test_a_name_that_would_open_another_file_fails_with_nothing_written(self):
        damaged = self.damage(lambda data: data.__setitem__(slice(4, 8), bytes(4)))
        with open(self.path('DAMAGED.DBF.BAK'), 'wb') as handle:
            handle.write(damaged)
        message, status, transcript = self.run_refused('DAMAGED.DBF.BAK')
        self.assertIn('Bad file number at address ', message, transcript)
        self.assertEqual(status, 3)
        self.assertEqual(read_bytes(self.path('DAMAGED.DBF')), damaged)
        self.assertEqual(read_bytes(self.path('DAMAGED.DBF.BAK')), damaged)

    def test_small_tables_come_back_exactly(self):
        cases = [
            ('one record', 1, ()),
            ('no records', 0, ()),
            ('a deleted first record', 3, (1,)),
        ]
        for rule, records, deleted_ids in cases:
            with self.subTest(rule):
                name = 'SMALL%d.DBF' % records
                make_table(self.path(name), records, deleted_ids)
                written = read_bytes(self.path(name))
                damaged = bytearray(written)
                damaged[0:32] = random.Random(records).randbytes(32)
                with open(self.path(name), 'wb') as handle:
                    handle.write(damaged)
                self.repair(records, name)
                repaired = read_bytes(self.path(name))
                self.check_bytes(bytes(damaged), repaired, records)
                # The original's head is the new structure's with its count.
                self.assertSameBytes(repaired, written, 0, 'the table as it was written')
                fields, count, by_id = read_table(self.path(name))
                self.assertEqual(count, records, 'record count read by dbfread')
                self.assertEqual(sum(len(rows) for rows in by_id.values()), records)
                self.assertEqual([deleted for record_id in sorted(by_id)
                                  for _, deleted in by_id[record_id]],
                                 [record_id in deleted_ids for record_id in range(1, records + 1)])
                with dbf.Table(self.path(name)) as table:
                    self.assertEqual(len(table), records, 'record count read by python3-dbf')
                    self.assertEqual([dbf.is_deleted(record) for record in table],
                                     [record_id in deleted_ids
                                      for record_id in range(1, records + 1)])
                status, sql, errors = pgdbf_sql(self.path(name))
                self.assertEqual(status, 0, 'pgdbf failed: %r' % errors)
                self.assertEqual(len(copy_rows(sql)), records - len(deleted_ids),
                                 'rows pgdbf converts')


def main():
    def set_binary(path):
        global HDRMEND
        HDRMEND = path
        dialogue_session.HDRMEND = path
    run_tests_of(set_binary)


if __name__ == '__main__':
    main()
