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
import datetime
import fcntl
import os
import random
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import dbf
import dbfread

HDRMEND = None  # the binary under test, from the command line

FIELD_LIST = 'ID N(4,0); NAME C(20); AMOUNT N(10,2); BORN D; ACTIVE L'
FIELD_COUNT = 5
RECORD_COUNT = 40
DELETED_IDS = {13, 27}  # records marked deleted in the original; the first one never is

FIRST_QUESTION = 'Enter old (damaged) FILENAME.EXT => '
SECOND_QUESTION = 'Enter new structure FILENAME.EXT => '
COUNT_QUESTION = 'To repair header, change number of records to '

SESSION_SECONDS = 20.0  # the whole dialogue, the closing pause included
ROWS, COLUMNS = 25, 80

# Terminal control sequences: CSI (with private parameters), OSC, character-set designations
# and the single-character escapes.
CONTROL_SEQUENCE = re.compile(
    r'\x1b\[[0-?]*[ -/]*[@-~]'
    r'|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)'
    r'|\x1b[()*+][0-~]'
    r'|\x1b[ -/]*[0-~]')


def screen_text(raw):
    """The characters the program wrote, control sequences and control characters removed."""
    text = CONTROL_SEQUENCE.sub('', raw.decode('utf-8', errors='replace'))
    return ''.join(ch for ch in text if ch >= ' ' or ch == '\n')


def take_terminal():
    """In the child, after setsid: the pty slave on fd 0 becomes the controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class PtySession:
    """The real binary in a pseudo-terminal of 80 x 25, started in `folder`; `command` runs
    in its place when given (the binary under a tracer, say)."""

    def __init__(self, folder, command=None, seconds=SESSION_SECONDS):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', ROWS, COLUMNS, 0, 0))
        env = {name: value for name, value in os.environ.items()
               if not name.startswith('LC_') and name not in ('LINES', 'COLUMNS')}
        env.update(TERM='xterm-256color', LANG='C.UTF-8')
        try:
            self.process = subprocess.Popen(
                command or [HDRMEND], stdin=slave, stdout=slave, stderr=slave, cwd=folder,
                env=env,
                start_new_session=True, preexec_fn=take_terminal, close_fds=True)
        finally:
            os.close(slave)
        self.master = master
        self.raw = bytearray()
        self.closed = False  # the slave side is gone: every writer has ended
        self.deadline = time.monotonic() + seconds

    def transcript(self):
        return screen_text(bytes(self.raw))

    def _read_some(self):
        remaining = self.deadline - time.monotonic()
        if remaining <= 0 or self.closed:
            return False
        ready, _, _ = select.select([self.master], [], [], min(remaining, 0.5))
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO once the slave is closed
                data = b''
            if not data:
                self.closed = True
            self.raw += data
        return True

    def wait_for(self, needle, start=0):
        """Reads until `needle` is in the transcript at or behind `start`; returns the index
        behind it. Fails when the program ends or the time is up first."""
        while True:
            text = self.transcript()
            found = text.find(needle, start)
            if found >= 0:
                return found + len(needle)
            if not self._read_some():
                raise AssertionError(
                    'never shown: %r\n--- transcript ---\n%s' % (needle, text))

    def type(self, keys):
        os.write(self.master, keys.encode('ascii'))

    def finish(self):
        """Reads until the program has ended; its exit status, or None when it did not end
        in time (it is then killed)."""
        while self._read_some():
            pass
        try:
            return self.process.wait(timeout=max(0.1, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return None

    def terminal_modes(self):
        """The terminal's modes as the program left them (those of the pty's other side)."""
        return termios.tcgetattr(self.master)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def make_table(path, records, deleted_ids=()):
    """A table of the test's fields with `records` varied records, written by python3-dbf;
    the records of `deleted_ids` are marked deleted."""
    table = dbf.Table(path, FIELD_LIST, dbf_type='db3', codepage='cp437')
    names = ['Anderson', 'Müller', 'Çelik', 'Ñúñez', 'Ångström', 'Größe', "O'Brien",
             'Li', '', 'A name of twenty chr', 'Smith & Sons', 'van der Berg']
    with table:
        for index in range(records):
            record_id = index + 1
            amount = [0, -1234.5, 999999.99, 0.01, -0.99, 1500, 42.42][index % 7] + index
            born = (None if index % 9 == 4 else
                    datetime.date(1900 + (index * 7) % 120, 1 + index % 12, 1 + (index * 3) % 28))
            active = [True, False, None][index % 3]
            table.append((record_id, names[index % len(names)], amount, born, active))
        for record in table:
            if record.id in deleted_ids:
                dbf.delete(record)


def make_tables(folder):
    """ORIGINAL.DBF with varied records, and NEW.DBF: the same fields, no records."""
    make_table(os.path.join(folder, 'ORIGINAL.DBF'), RECORD_COUNT, DELETED_IDS)
    make_table(os.path.join(folder, 'NEW.DBF'), 0)


def header_length(data):
    return int.from_bytes(data[8:10], 'little')


def restyled(data, style):
    """The table with its header in the other style: 32n + 33 (the end mark right before the
    records) or 32n + 34 (one byte more), the header length to match."""
    data = bytearray(data)
    end_mark = 32 * FIELD_COUNT + 32
    current = header_length(data) - end_mark
    if style == 34 and current == 1:
        data[end_mark + 1:end_mark + 1] = b'\0'
    elif style == 33 and current == 2:
        del data[end_mark + 1]
    data[8:10] = (end_mark + style - 32).to_bytes(2, 'little')
    return bytes(data)


def read_bytes(path):
    with open(path, 'rb') as handle:
        return handle.read()


def write_bytes(path, data):
    with open(path, 'wb') as handle:
        handle.write(data)


class WipedBytesParser(dbfread.FieldParser):
    """Field values as dBASE readers see them; a field whose bytes are all zero, as wiped
    by the damage, reads as None instead of stopping the reader."""

    def parse(self, field, data):
        if data and not data.strip(b'\0'):
            return None
        return super().parse(field, data)


def read_table(path, parser=dbfread.FieldParser, encoding=None):
    """The fields, the header's record count, and every record by its ID with its deletion
    state, as python3-dbfread reads them; in `encoding`, where given, rather than the code page
    the header names."""
    table = dbfread.DBF(path, load=True, char_decode_errors='strict', parserclass=parser,
                        encoding=encoding)
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    by_id = {}
    for deleted, records in ((False, table.records), (True, table.deleted)):
        for record in records:
            if record['ID'] is not None:
                by_id.setdefault(record['ID'], []).append((dict(record), deleted))
    return fields, table.header.numrecords, by_id


def dbf_rows(path):
    """Every record as python3-dbf reads it, with its deletion state."""
    with dbf.Table(path) as table:
        return [(tuple(record), dbf.is_deleted(record)) for record in table]


def pgdbf_sql(path):
    result = subprocess.run(['pgdbf', '-s', 'cp437', os.path.basename(path)],
                            cwd=os.path.dirname(path), capture_output=True, timeout=30)
    return result.returncode, result.stdout.decode('utf-8'), result.stderr


def copy_rows(sql):
    """The data rows of pgdbf's COPY block."""
    lines = sql.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith('\\COPY'))
    end = lines.index('\\.', start)
    return lines[start + 1:end]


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


def run_tests_of(set_binary):
    """The main of a test script run as SCRIPT PATH_TO_HDRMEND [unittest options]: hands
    the binary's absolute path to `set_binary`, runs the script's tests and exits with their
    verdict, after one line of counts."""
    script = os.path.basename(sys.argv[0])
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit('usage: %s PATH_TO_HDRMEND [unittest options]' % script)
    set_binary(os.path.abspath(sys.argv[1]))
    program = unittest.main(module='__main__', argv=[sys.argv[0]] + sys.argv[2:], verbosity=2,
                            exit=False)
    result = program.result
    print('%d run, %d failed, %d errors, %d skipped' % (
        result.testsRun, len(result.failures), len(result.errors), len(result.skipped)))
    sys.exit(0 if result.wasSuccessful() else 1)


def main():
    def set_binary(path):
        global HDRMEND
        HDRMEND = path
    run_tests_of(set_binary)


if __name__ == '__main__':
    main()
