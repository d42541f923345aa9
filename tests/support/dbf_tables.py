"""Test support: the tables the interoperability and fault tests share, written by
python3-dbf and read back by dbfread, python3-dbf and pgdbf, and the main of a test script
that runs against the real binary."""

import datetime
import os
import subprocess
import sys
import unittest

import dbf
import dbfread

FIELD_LIST = 'ID N(4,0); NAME C(20); AMOUNT N(10,2); BORN D; ACTIVE L'
FIELD_COUNT = 5
RECORD_COUNT = 40
DELETED_IDS = {13, 27}  # records marked deleted in the original; the first one never is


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
