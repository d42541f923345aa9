#!/usr/bin/python3
"""The codes the commands print, held to the README's code tables and to the manual page.

Each case is a small table with one kind of damage, made here as bytes: `check --json` must
name the code the case is for, as a problem or a note as the case says, and every code it
names, of that case or any other, must stand in the README's table of check's codes with the
same kind and in the manual page's DIAGNOSTICS. The refusals the same way, from `repair
--json` (a dry run, or a mended copy over a name that is taken), against the README's table
of refusals. So a code the program gains and
the documents lack fails here, and so does a documented case the program no longer tells.
The program's own table of codes (src/dbase/problem_codes.h) is held to the same tables,
each code with its kind and its status.

Usage: documented_codes_test.py PATH_TO_HDRMEND PATH_TO_README PATH_TO_MAN_PAGE PATH_TO_CODE_TABLE
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HDRMEND = None
README = None
MAN_PAGE = None
CODE_TABLE = None  # src/dbase/problem_codes.h, the program's one table of codes

# NAME C(12), AGE N(4,0), BORN D, OK L, PAY N(8,2): records of 34 bytes behind a header of
# 193, as CREATE writes them.
FIELDS = [('NAME', 'C', 12, 0), ('AGE', 'N', 4, 0), ('BORN', 'D', 8, 0), ('OK', 'L', 1, 0),
          ('PAY', 'N', 8, 2)]
COUNT = 40
HEADER_LENGTH = 32 * len(FIELDS) + 33
RECORD_LENGTH = 1 + sum(length for _, _, length, _ in FIELDS)


def header(fields=FIELDS, count=COUNT, version=0x03):
    record_length = 1 + sum(length for _, _, length, _ in fields)
    block = bytes([version, 126, 12, 22]) + count.to_bytes(4, 'little')
    block += (32 * len(fields) + 33).to_bytes(2, 'little') + record_length.to_bytes(2, 'little')
    block += bytes(20)
    for name, kind, length, decimals in fields:
        block += name.encode().ljust(11, b'\0') + kind.encode() + bytes(4)
        block += bytes([length, decimals]) + bytes(14)
    return block + b'\r'


def record(k):
    return (b' ' + f'NAME{k}'.encode().ljust(12) + str(20 + k).rjust(4).encode() +
            f'198001{1 + k % 28:02d}'.encode() + (b'T' if k % 2 else b'F') +
            f'{1000.5 + k:.2f}'.rjust(8).encode())


def records(count=COUNT):
    return b''.join(record(k) for k in range(count))


def sound_table():
    return header() + records() + b'\x1a'


def at_record(k):
    """The offset of record k's flag (from 0) in the sound table."""
    return HEADER_LENGTH + k * RECORD_LENGTH


def changed(table, *edits):
    table = bytearray(table)
    for offset, new in edits:
        table[offset:offset + len(new)] = new
    return bytes(table)


def dbase7_head():
    """A dBASE 7 head: its 68-byte block, one 48-byte descriptor and the end mark."""
    head = bytearray(68 + 48 + 1)
    head[0] = 0x04
    head[1:4] = bytes([126, 12, 22])
    head[8:10] = len(head).to_bytes(2, 'little')
    head[10:12] = (11).to_bytes(2, 'little')
    head[68:72] = b'NAME'
    head[-1] = 0x0D
    return bytes(head) + b' ' + b'x' * 10 + b'\x1a'


def visual_foxpro_table():
    """A Visual FoxPro table whose date of last update is damaged: its header keeps the 263
    bytes behind the end mark."""
    fields = [('NAME', 'C', 10, 0), ('QTY', 'N', 5, 0)]
    head = bytearray(header(fields, 10, version=0x30) + bytes(263))
    head[2] = 13
    head[8:10] = len(head).to_bytes(2, 'little')
    rows = b''.join(b' ' + f'N{k}'.encode().ljust(10) + str(k).rjust(5).encode()
                    for k in range(10))
    return bytes(head) + rows


def line_ends_converted():
    """The sound table with a line end in three names, sent through a transfer in text mode:
    a 0D before every 0A."""
    table = changed(sound_table(), *((at_record(k) + 2, b'\n') for k in (3, 11, 20)))
    return table.replace(b'\n', b'\r\n')


WIDE = [('NAME', 'C', 10, 0), ('AREA', 'N', 24, 15)]
STYLE_34 = header()[:-1] + b'\r\0'  # the same fields, the records one byte further on

# Each case: its name, the table's bytes, the template's (or None), the code, and whether it
# is a problem or a note.
CHECK_CASES = [
    ('file_too_short', b'\x03' * 10, None, 'file_too_short', 'problem'),
    ('version_unknown', changed(sound_table(), (0, b'\x07')), None, 'version_unknown',
     'problem'),
    ('version_damaged', changed(sound_table(), (0, b'\x30')), None, 'version_damaged',
     'problem'),
    ('date_invalid', changed(sound_table(), (2, b'\x0d')), None, 'date_invalid', 'problem'),
    ('end_mark_missing', bytes(HEADER_LENGTH) + records() + b'\x1a', None, 'end_mark_missing',
     'problem'),
    ('records_start_unknown', bytes(HEADER_LENGTH) + records() + b'\x1a', None,
     'records_start_unknown', 'problem'),
    ('end_mark_lost', changed(sound_table(), (HEADER_LENGTH - 1, b'\0')), None, 'end_mark_lost',
     'problem'),
    ('descriptors_damaged', changed(sound_table(), (32 + 32 + 11, b'X')), None,
     'descriptors_damaged', 'problem'),
    ('descriptor_length_damaged', changed(sound_table(), (32 * 5 + 16, bytes([11]))), None,
     'descriptor_length_damaged', 'problem'),
    ('record_length_mismatch', changed(sound_table(), (10, bytes([RECORD_LENGTH - 1]))), None,
     'record_length_mismatch', 'problem'),
    ('records_padded',
     changed(header(), (10, bytes([RECORD_LENGTH + 1]))) +
     b''.join(record(k) + b' ' for k in range(COUNT)) + b'\x1a', None, 'records_padded', 'note'),
    ('records_not_found',
     changed(header() + records(), *((at_record(k), b'X') for k in range(COUNT))) + b'\x1a',
     None, 'records_not_found', 'problem'),
    ('header_length_mismatch', changed(sound_table(), (8, bytes([HEADER_LENGTH + 1]))), None,
     'header_length_mismatch', 'problem'),
    ('count_mismatch', changed(sound_table(), (4, bytes([COUNT - 3]))), None, 'count_mismatch',
     'problem'),
    ('last_record_cut', sound_table()[:-11], None, 'last_record_cut', 'problem'),
    ('bytes_behind_records', sound_table()[:-1] + b'left over text', None,
     'bytes_behind_records', 'problem'),
    ('bytes_behind_end_byte', sound_table() + b'left over text', None, 'bytes_behind_end_byte',
     'note'),
    ('values_unreadable', changed(sound_table(), (at_record(2) + 13, b'  xx')), None,
     'values_unreadable', 'problem'),
    ('deletion_flags_invalid', changed(sound_table(), (at_record(3), b'X')), None,
     'deletion_flags_invalid', 'problem'),
    ('a 1A on a flag with records behind it', changed(sound_table(), (at_record(10), b'\x1a')),
     None, 'deletion_flags_invalid', 'problem'),
    ('zeroed_records', changed(sound_table(), (at_record(0), bytes(3 * RECORD_LENGTH))), None,
     'zeroed_records', 'problem'),
    ('numbers_wider_than_dbase3',
     header(WIDE, 2) + b' ALPHA     ' + b'12.500000000000000'.rjust(24) + b' BETA      ' +
     b'3.250000000000000'.rjust(24) + b'\x1a', None, 'numbers_wider_than_dbase3', 'note'),
    ('line_ends_converted', line_ends_converted(), None, 'line_ends_converted', 'problem'),
    ('kind_not_judged', dbase7_head(), None, 'kind_not_judged', 'note'),
    ('types_not_judged',
     header([('NAME', 'C', 10, 0), ('ID', 'I', 4, 0)], 2, version=0x02) +
     b' ALPHA     \x01\0\0\0 BETA      \x02\0\0\0\x1a', None, 'types_not_judged', 'note'),
    ('template_unusable', sound_table(), b'', 'template_unusable', 'problem'),
    ('template_fields_differ', sound_table(),
     header([('A', 'C', 4, 0), ('B', 'N', 12, 0)] + FIELDS[2:], 0) + b'\x1a',
     'template_fields_differ', 'problem'),
    ('template_kind_differs', sound_table(), changed(header(count=0), (0, b'\x43')) + b'\x1a',
     'template_kind_differs', 'problem'),
    ('template_records_not_found', bytes(HEADER_LENGTH) + records() + b'\x1a',
     header(FIELDS[:4], 0) + b'\x1a', 'template_records_not_found', 'problem'),
    ('template_style_differs', bytes(HEADER_LENGTH) + records() + b'\x1a',
     changed(header(count=0), (8, bytes([HEADER_LENGTH + 1]))) + b'\0\x1a',
     'template_style_differs', 'note'),
]



def memo_file(next_free, blocks):
    """A dBASE III memo file of `blocks` blocks of 512 bytes, its next free block given."""
    return next_free.to_bytes(4, 'little') + bytes(512 * blocks - 4)


def shape_index(shapes, stated=None):
    """A .shx of `shapes` entries, its header stating `stated` bytes (its own length)."""
    length = 100 + 8 * shapes
    return (9994).to_bytes(4, 'big') + bytes(20) + ((stated or length) // 2).to_bytes(4, 'big') + \
        bytes(length - 28)


MEMO_TABLE = changed(sound_table(), (0, b'\x83'))
NOTES_FIELDS = FIELDS[:1] + [('NOTES', 'M', 10, 0)]
NOTES_TABLE = header(NOTES_FIELDS, 2) + (b' ' + b'ALPHA'.ljust(12) + b' ' * 10) * 2 + b'\x1a'

# Each case of a file beside the table: its name, the table's bytes, the files beside it (by
# their extension), the code, and whether it is a problem or a note.
BESIDE_CASES = [
    ('memo_file_missing', MEMO_TABLE, {}, 'memo_file_missing', 'problem'),
    ('memo_header_unreadable', MEMO_TABLE, {'DBT': bytes(100)}, 'memo_header_unreadable',
     'problem'),
    ('memo_file_short', MEMO_TABLE, {'DBT': memo_file(9, 2)}, 'memo_file_short', 'problem'),
    ('memo_next_free_wrong', MEMO_TABLE, {'DBT': memo_file(1, 3)}, 'memo_next_free_wrong',
     'problem'),
    ('memo_table_version_03', NOTES_TABLE, {'DBT': memo_file(1, 1)}, 'memo_table_version_03',
     'note'),
    ('shape_count_differs', sound_table(), {'SHX': shape_index(COUNT - 2)},
     'shape_count_differs', 'problem'),
    ('shape_file_length_differs', sound_table(), {'SHX': shape_index(COUNT, 900)},
     'shape_file_length_differs', 'problem'),
    ('index_file_missing', changed(sound_table(), (28, b'\x01')), {}, 'index_file_missing',
     'note'),
    ('code_page_not_stated', changed(sound_table(), (at_record(2) + 1, b'Jos\xc3\xa9')), {},
     'code_page_not_stated', 'note'),
    ('text_not_in_code_page',
     changed(sound_table(), (29, b'\x03'), (at_record(2) + 1, b'\x81ber')), {},
     'text_not_in_code_page', 'note'),
    ('code_page_file_unknown', sound_table(), {'CPG': b'KOI8-R'}, 'code_page_file_unknown',
     'note'),
]

# Each case: its name, the table's bytes, the template's (or None), the options, the code.
REFUSAL_CASES = [
    ('template_needed', bytes(HEADER_LENGTH) + records() + b'\x1a', None, [], 'template_needed'),
    ('template_fields_differ', changed(sound_table(), (2, b'\x0d')),
     header([('A', 'C', 4, 0), ('B', 'N', 12, 0)] + FIELDS[2:], 0) + b'\x1a', [],
     'template_fields_differ'),
    ('template_unusable', bytes(HEADER_LENGTH) + records() + b'\x1a', b'\x03' * 40, [],
     'template_unusable'),
    ('count_hides_records', changed(sound_table(), (4, bytes([COUNT - 3]))), None,
     ['--count', '10'], 'count_hides_records'),
    ('count_beyond_file', changed(sound_table(), (4, bytes([COUNT - 3]))), None,
     ['--count', '500'], 'count_beyond_file'),
    ('template_records_not_found', bytes(HEADER_LENGTH) + records() + b'\x1a',
     header(FIELDS[:4], 0) + b'\x1a', [], 'template_records_not_found'),
    ('kind_not_rebuilt', visual_foxpro_table(), None, [], 'kind_not_rebuilt'),
    ('line_ends_converted', line_ends_converted(), None, [], 'line_ends_converted'),
    ('output_exists', sound_table(), None, ['--output', 'Routput_exists.DBF'], 'output_exists'),
    ('no_shape_index', changed(sound_table(), (4, bytes(4))), None, ['--count', 'shapes'],
     'no_shape_index'),
]


def backticked_codes(cell):
    return re.findall(r'`([a-z][a-z0-9_]*)`', cell)


def readme_table(text, heading_line):
    """The rows of the table that follows the paragraph holding `heading_line`."""
    start = text.index(heading_line)
    rows = []
    for line in text[start:].splitlines()[1:]:
        if line.startswith('|'):
            rows.append([cell.strip() for cell in line.strip('|').split('|')])
        elif rows:
            break
    return rows[2:]  # behind the head and its rule


def readme_check_codes():
    """check's codes in the README: code -> "problem" or "note"."""
    with open(README, encoding='utf-8') as readme:
        text = readme.read()
    codes = {}
    for row in readme_table(text, 'tells each problem (damage: status 1) and each note'):
        for code in backticked_codes(row[0]):
            codes[code] = row[1]
    return codes


def readme_codes_of_table(heading_line):
    """The codes the first column of the README's table behind `heading_line` names."""
    with open(README, encoding='utf-8') as readme:
        text = readme.read()
    codes = set()
    for row in readme_table(text, heading_line):
        codes.update(backticked_codes(row[0]))
    return codes


def readme_refusal_codes():
    return readme_codes_of_table('Each refusal, its code')


def man_page_codes():
    """Every word of the DIAGNOSTICS section that could be a code, as the page renders it."""
    with open(MAN_PAGE, encoding='utf-8') as page:
        text = page.read()
    section = re.search(r'^\.SH DIAGNOSTICS\n(.*?)^\.SH ', text, re.S | re.M).group(1)
    return set(re.findall(r'[a-z][a-z0-9]*(?:_[a-z0-9]+)+', section.replace('\\', '')))


def readme_failure_codes():
    return readme_codes_of_table('The codes of a failure')


def code_table():
    """The program's table of codes: code -> (kind, status, also a refusal), from its
    X-macro rows."""
    with open(CODE_TABLE, encoding='utf-8') as header:
        text = header.read()
    return {code: (kind, int(status), refusal == 'true') for code, kind, status, refusal in
            re.findall(r'^    X\(([a-z0-9_]+), ([a-z_]+), (\d), (true|false),', text, re.M)}


class Run:
    """The cases' files in one scratch folder, and the commands run over them."""

    def __init__(self, folder):
        self.folder = folder

    def put(self, name, table, template):
        with open(os.path.join(self.folder, name + '.DBF'), 'wb') as out:
            out.write(table)
        if template is None:
            return [name + '.DBF']
        with open(os.path.join(self.folder, name + '-T.DBF'), 'wb') as out:
            out.write(template)
        return [name + '.DBF', name + '-T.DBF']

    def json_of(self, arguments):
        result = subprocess.run([HDRMEND, *arguments], cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return json.loads(result.stdout)


def safe_name(case):
    return re.sub(r'[^A-Za-z0-9]', '_', case)[:40]


class DocumentedCodes(unittest.TestCase):

    def test_the_readme_tables_are_read(self):
        # A heading reworded must not leave the other tests holding nothing.
        self.assertGreater(len(readme_check_codes()), 20)
        self.assertGreater(len(readme_refusal_codes()), 15)

    def for_each_case(self, cases, prefix, judge):
        """Each case's files put in one scratch folder, then `judge(run, files, *rest)` with
        the rest of the case, as a subtest of its own."""
        with tempfile.TemporaryDirectory() as scratch:
            run = Run(scratch)
            for case, table, template, *rest in cases:
                with self.subTest(case):
                    judge(run, run.put(prefix + safe_name(case), table, template), *rest)

    def test_each_check_code_is_told_and_documented(self):
        documented = readme_check_codes()
        on_the_page = man_page_codes()

        def judge(run, files, code, kind):
            arguments = ['check', '--json', files[0]]
            if len(files) > 1:
                arguments += ['--template', files[1]]
            self.check_told(run.json_of(arguments)['files'][0], code, kind, documented,
                            on_the_page)

        self.for_each_case(CHECK_CASES, 'C', judge)

    def check_told(self, report, code, kind, documented, on_the_page):
        """`code` told as a `kind` in check's report of a file, and every code it tells in
        the README's table of check's codes with its kind and in the page's DIAGNOSTICS."""
        told = {finding['code']: 'problem' for finding in report['problems']}
        told.update({finding['code']: 'note' for finding in report['notes']})
        self.assertEqual(told.get(code), kind, report['problems'] + report['notes'])
        for said, said_kind in told.items():
            self.assertEqual(documented.get(said), said_kind,
                             f'{said} in the README\'s table of check\'s codes')
            self.assertTrue(said in on_the_page, f'{said} in the page\'s DIAGNOSTICS')

    def test_each_code_beside_a_table_is_told_and_documented(self):
        documented = readme_check_codes()
        on_the_page = man_page_codes()
        with tempfile.TemporaryDirectory() as scratch:
            run = Run(scratch)
            for case, table, beside, code, kind in BESIDE_CASES:
                with self.subTest(case):
                    name = 'B' + safe_name(case)
                    files = run.put(name, table, None)
                    for extension, data in beside.items():
                        with open(os.path.join(scratch, name + '.' + extension), 'wb') as out:
                            out.write(data)
                    self.check_told(run.json_of(['check', '--json', files[0]])['files'][0],
                                    code, kind, documented, on_the_page)

    def test_each_refusal_is_documented(self):
        documented = readme_refusal_codes()
        on_the_page = man_page_codes()

        def judge(run, files, options, code):
            # A dry run writes nothing; a mended copy's name is judged only where it is made,
            # and one that is taken refuses it with nothing made.
            dry_run = [] if '--output' in options else ['--dry-run']
            report = run.json_of(['repair', '--json', *dry_run, *files, *options])
            self.assertIsNotNone(report['refusal'], report)
            self.assertEqual(report['refusal']['code'], code)
            self.assertTrue(code in documented, f'{code} in the README\'s refusals')
            self.assertTrue(code in on_the_page, f'{code} in the page\'s DIAGNOSTICS')

        self.for_each_case(REFUSAL_CASES, 'R', judge)

    def test_the_program_s_code_table_is_the_documents(self):
        """Every code of the program's table in the README's table of its kind and on the
        page, and every code those tables list in the program's table, with its kind."""
        table = code_table()
        self.assertGreater(len(table), 50)
        of_kind = {kind: {code for code, (k, _, refusal) in table.items()
                          if k == kind or (kind == 'refusal' and refusal)}
                   for kind in ('problem', 'note', 'refusal', 'failure')}
        checked = readme_check_codes()
        self.assertEqual({code for code, kind in checked.items() if kind == 'problem'},
                         of_kind['problem'])
        self.assertEqual({code for code, kind in checked.items() if kind == 'note'},
                         of_kind['note'])
        self.assertEqual(readme_refusal_codes(), of_kind['refusal'])
        self.assertEqual(readme_failure_codes(), of_kind['failure'])
        on_the_page = man_page_codes()
        for kind, codes in of_kind.items():
            self.assertEqual(codes - on_the_page, set(), kind + ' codes the page lacks')
        expected = {'problem': {1}, 'note': {0}, 'refusal': {1, 2}, 'failure': {2}}
        for code, (kind, status, _) in table.items():
            if kind in expected:
                self.assertIn(status, expected[kind], code)

def main():
    global HDRMEND, README, MAN_PAGE
    global CODE_TABLE
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    HDRMEND = os.path.abspath(sys.argv.pop(1))
    README = sys.argv.pop(1)
    MAN_PAGE = sys.argv.pop(1)
    CODE_TABLE = sys.argv.pop(1)
    unittest.main()


if __name__ == '__main__':
    main()
