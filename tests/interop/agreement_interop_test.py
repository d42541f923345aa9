#!/usr/bin/python3
"""`hdrmend check` and `hdrmend repair` agree, on every way a real table is found damaged.

Tables written with python3-dbf, in both header styles (32n + 33 and 32n + 34), are damaged
in each of the ways below and checked with and without a template of either style. Then:
- the command that check offers ("to mend it: COMMAND") mends the table: check then calls it
  sound, zeroed records aside, with the template too where one was used, and the records
  read back with python3-dbfread and python3-dbf, the count the whole records the file holds;
- the table named as its own template is repaired as with no template: where check offers
  the plain repair, that one mends too;
- every repair that goes through leaves a table that check calls sound, whose records read
  back, and whose undo file gives back the damaged bytes exactly;
- a repair answers "nothing to repair" only where check calls the table sound, and always
  where it does, writing nothing.
Zeroed records are left aside because no header repair can give back their data.

Usage: agreement_interop_test.py PATH_TO_HDRMEND [unittest options]
"""

import json
import os
import random
import shlex
import subprocess
import sys
import tempfile
import unittest

import dbf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from dbf_tables import (DELETED_IDS, FIELD_COUNT, RECORD_COUNT, dbf_rows, header_length,  # noqa: E402
                        make_table, read_bytes, read_table, restyled, run_tests_of,
                        WipedBytesParser, write_bytes)

HDRMEND = None  # the binary under test, from the command line

END_MARK = 32 * FIELD_COUNT + 32  # the offset of the descriptors' end mark, 0D
BLOCK = 512  # the block size of a copy or a disk that pads a file to whole blocks
# The one problem a header repair cannot mend: records that zero bytes overwrote.
UNMENDABLE = {'zeroed_records'}
# The code page the tables are written in, and the byte 29 by which python3-dbf names it.
CODEPAGE = 'cp437'
CODEPAGE_BYTE = 0x01
# The version bytes of the dBASE family: random bytes over the header must name none of them,
# or the table would be judged as that member.
FAMILY_VERSIONS = {0x02, 0x03, 0x04, 0x30, 0x31, 0x32, 0x43, 0x63, 0x83, 0x8B, 0x8C, 0xCB,
                   0xF5, 0xFB}


def zero(start, end):
    return lambda data: data.__setitem__(slice(start, end), bytes(end - start))


def set_count(count):
    return lambda data: data.__setitem__(slice(4, 8), count.to_bytes(4, 'little'))


def random_block(data):
    """Bytes 0-31 overwritten with random bytes, the version byte among them none of the
    family's."""
    block = bytearray(random.Random(1986).randbytes(32))
    if block[0] in FAMILY_VERSIONS:
        block[0] = 0xA7
    data[0:32] = block


def add_to_word(at, amount):
    """The 16-bit word at `at` (8: the header length, 10: the record length) moved by
    `amount`."""
    def change(data):
        word = int.from_bytes(data[at:at + 2], 'little') + amount
        data[at:at + 2] = word.to_bytes(2, 'little')
    return change


def set_date(year_byte, month, day):
    return lambda data: data.__setitem__(slice(1, 4), bytes([year_byte, month, day]))


def zero_head(data):
    """The header and the descriptors zeroed through the end mark."""
    zero(0, END_MARK + 1)(data)


def zero_head_and_first_flag(data):
    """Everything before the first record zeroed, and its deletion flag with it."""
    zero(0, header_length(data) + 1)(data)


def cut_last_record(keep_end_of_file):
    """Seven bytes cut off the last record; the 1A that ended the file put back or not."""
    def cut(data):
        del data[len(data) - 8:]
        if keep_end_of_file:
            data.append(0x1A)
    return cut


def random_behind_records(data):
    """The 1A replaced by 100 random bytes, the first of them no deletion flag, so that
    nothing behind the records could be taken for one."""
    junk = bytearray(random.Random(1987).randbytes(100))
    if junk[0] in b' *\x1a':
        junk[0] = 0xFF
    data[len(data) - 1:] = junk


def append_text(data):
    data.extend(b'\r\nExported 1987-03-04 by the night job; 40 rows.\r\n')


def pad(byte):
    """The file padded with `byte` to the next whole block, as a copy to blocks leaves it."""
    def padded(data):
        data.extend(bytes([byte]) * (-len(data) % BLOCK))
    return padded


# damage, records of the sound table, the damage, the records a mended table holds, the
# options of a repair with the template that must mend it too (besides check's command),
# the end of the bytes the damage zeroed (records that reach below it are not compared)
CASES = [
    ('none', RECORD_COUNT, lambda data: None, RECORD_COUNT, None, 0),
    ('the count zeroed', RECORD_COUNT, set_count(0), RECORD_COUNT, None, 0),
    ('a count above the records', RECORD_COUNT, set_count(RECORD_COUNT + 3), RECORD_COUNT,
     None, 0),
    ('bytes 0-31 zeroed', RECORD_COUNT, zero(0, 32), RECORD_COUNT, None, 0),
    ('bytes 0-31 random', RECORD_COUNT, random_block, RECORD_COUNT, None, 0),
    # A writer that forgot the deletion flag.
    ('the record length one short', RECORD_COUNT, add_to_word(10, -1), RECORD_COUNT, None,
     0),
    ('the header length one too many', RECORD_COUNT, add_to_word(8, 1), RECORD_COUNT, None,
     0),
    ('the header length 32 short', RECORD_COUNT, add_to_word(8, -32), RECORD_COUNT, None, 0),
    ('the date alone damaged: 2023-02-30', RECORD_COUNT, set_date(0x7B, 2, 30),
     RECORD_COUNT, None, 0),
    ('the whole head zeroed', RECORD_COUNT, zero_head, RECORD_COUNT, None, 0),
    ('the head and the first flag zeroed', RECORD_COUNT, zero_head_and_first_flag,
     RECORD_COUNT, None, 0),
    ('the last record cut, the 1A kept', RECORD_COUNT, cut_last_record(True), RECORD_COUNT - 1,
     None, 0),
    ('the last record cut, no 1A', RECORD_COUNT, cut_last_record(False), RECORD_COUNT - 1,
     None, 0),
    ('100 random bytes behind the records, no 1A', RECORD_COUNT, random_behind_records,
     RECORD_COUNT, None, 0),
    ('text appended', RECORD_COUNT, append_text, RECORD_COUNT, None, 0),
    ('zero padding to a block', RECORD_COUNT, pad(0x00), RECORD_COUNT, None, 0),
    ('1A padding to a block', RECORD_COUNT, pad(0x1A), RECORD_COUNT, None, 0),
    ('the first 512 bytes zeroed', RECORD_COUNT, zero(0, BLOCK), RECORD_COUNT, None, BLOCK),
    # The count fits the file exactly: the one record and the 1A behind it.
    ('one record, its head and only flag zeroed', 1, zero_head_and_first_flag, 1,
     ['--count', '1'], 0),
]

TABLE_STYLES = (33, 34)
TEMPLATE_STYLES = (None, 33, 34)  # None: no template


def mend_commands(report):
    """The commands check offers: its "to mend it: " line and the "then: " lines behind it
    (a template made from what the records tell, then the repair from it), in order."""
    commands = []
    for line in report.splitlines():
        stripped = line.strip()
        if stripped.startswith('to mend it: '):
            commands = [stripped.split('to mend it: ', 1)[1]]
        elif stripped.startswith('then: ') and commands:
            commands.append(stripped.split('then: ', 1)[1])
    return commands


def mends(verdict):
    """Whether check's verdict, (sound, problem codes), is sound but for zeroed records."""
    sound, codes = verdict
    return sound or (bool(codes) and set(codes) <= UNMENDABLE)


def verdict_text(verdict):
    sound, codes = verdict
    return 'sound' if sound else 'damaged [%s]' % ', '.join(codes)


def said(out, errors):
    """The program's answer in one line, for the account of a case."""
    return ' | '.join(line.strip() for line in (out + errors).splitlines() if line.strip())


class Case:
    """One damaged table in its own folder, the template beside it, and an account of every
    command run on it, so that a failure tells the whole case."""

    def __init__(self, name, folder, damaged, template):
        self.name = name
        self.folder = folder
        self.damaged = damaged
        self.template = template  # the template's name in the folder, or None
        self.account = []
        self.faults = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def run(self, arguments):
        result = subprocess.run([HDRMEND, *arguments], cwd=self.folder, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        return result.returncode, result.stdout.decode('utf-8'), result.stderr.decode('utf-8')

    def note(self, line):
        self.account.append(line)

    def fault(self, line):
        self.faults.append(line)
        self.note('FAULT: ' + line)

    def template_arguments(self, with_template):
        return ['--template', self.template] if with_template and self.template else []

    def verdict(self, with_template, when):
        """Check's verdict from its JSON report: (sound, the problems' codes)."""
        arguments = ['check', 'T.DBF', '--json', *self.template_arguments(with_template)]
        status, out, errors = self.run(arguments)
        try:
            checked = json.loads(out)['files'][0]
            verdict = (checked['sound'] is True, [p['code'] for p in checked['problems']])
        except (ValueError, KeyError, IndexError, TypeError):
            self.fault('%s: no JSON report (exit %d): %s' % (' '.join(arguments), status,
                                                              said(out, errors)))
            return False, ['<no report>']
        self.note('%s %s: %s' % (when, ' '.join(arguments), verdict_text(verdict)))
        return verdict

    def reset(self):
        write_bytes(self.path('T.DBF'), self.damaged)
        for name in os.listdir(self.folder):
            if name.endswith('.undo'):
                os.remove(self.path(name))


class Agreement(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix='hdrmend-agreement-')
        cls.addClassCleanup(folder.cleanup)
        tables = {}
        for records in {case[1] for case in CASES} | {0}:
            name = os.path.join(folder.name, 'R%d.DBF' % records)
            make_table(name, records, DELETED_IDS)
            tables[records] = read_bytes(name)
        cls.sound = {(records, style): restyled(data, style)
                     for records, data in tables.items() for style in TABLE_STYLES}
        # The records by ID as python3-dbfread reads them, and in order as python3-dbf reads
        # them, the same in either style.
        cls.records = {records: read_table(os.path.join(folder.name, 'R%d.DBF' % records))[2]
                       for records in tables if records}
        cls.rows = {records: dbf_rows(os.path.join(folder.name, 'R%d.DBF' % records))
                    for records in tables if records}
        cls.noted = []

    @classmethod
    def tearDownClass(cls):
        if cls.noted:
            print('\nDamaged, and check offered no command:\n  ' + '\n  '.join(cls.noted),
                  file=sys.stderr)

    def test_check_and_repair_agree(self):
        for damage, records, change, mended_records, must_mend_options, zeroed_end in CASES:
            for table_style in TABLE_STYLES:
                for template_style in TEMPLATE_STYLES:
                    name = '%s; table 32n + %d; %s' % (
                        damage, table_style,
                        'template 32n + %d' % template_style if template_style
                        else 'no template')
                    with self.subTest(name):
                        sound = self.sound[(records, table_style)]
                        self.assertEqual(header_length(sound), END_MARK + table_style - 32)
                        self.assertEqual(sound[END_MARK], 0x0D, 'the end mark')
                        damaged = bytearray(sound)
                        change(damaged)
                        self.check_case(name, bytes(damaged), template_style, records,
                                        mended_records, must_mend_options, zeroed_end)

    def check_case(self, name, damaged, template_style, records, mended_records,
                   must_mend_options, zeroed_end):
        with tempfile.TemporaryDirectory(prefix='hdrmend-agreement-') as folder:
            template = None
            if template_style:
                template = 'NEW.DBF'
                write_bytes(os.path.join(folder, template), self.sound[(0, template_style)])
            case = Case(name, folder, damaged, template)
            case.reset()
            self.agree(case, records, mended_records, must_mend_options, zeroed_end)
            if case.faults:
                self.fail('%s:\n  %s' % (name, '\n  '.join(case.account)))

    def agree(self, case, records, mended_records, must_mend_options, zeroed_end):
        check_arguments = ['check', 'T.DBF', *case.template_arguments(True)]
        status, report, errors = case.run(check_arguments)
        commands = mend_commands(report)
        # The commands before the last make what the last one needs (a template).
        command = commands[-1] if commands else None
        preparations = [shlex.split(c)[1:] for c in commands[:-1]]
        case.note('%s: exit %d; %s' % (' '.join(check_arguments), status,
                                       'to mend it: %s' % ' then '.join(commands) if commands
                                       else 'no command offered'))
        plain = case.verdict(False, 'before:')
        templated = case.verdict(True, 'before:') if case.template else plain
        if not command and not mends(templated):
            self.noted.append('%s: %s' % (case.name, verdict_text(templated)))

        # Each repair: its arguments, the check verdict it must agree with, and whether it
        # must mend (check's own command, or one that the case names).
        repairs = []
        if command:
            words = shlex.split(command)
            if any(shlex.split(c)[0] != 'hdrmend' for c in commands):
                case.fault('a command does not start with hdrmend: %r' % commands)
            else:
                repairs.append((words[1:], templated, True))
        repairs.append((['repair', 'T.DBF'], plain, False))
        # The table named as its own template is no other structure: it is repaired as
        # without one, and mends wherever the plain repair is check's command.
        repairs.append((['repair', 'T.DBF', 'T.DBF'], plain,
                        command == 'hdrmend repair T.DBF'))
        if case.template:
            repairs.append((['repair', 'T.DBF', case.template], templated, False))
            if must_mend_options:
                repairs.append((['repair', 'T.DBF', case.template, *must_mend_options],
                                templated, True))
        # The same command twice (check's own is often the plain one) runs once, held to
        # both verdicts.
        unique = {}
        for arguments, verdict, must_mend in repairs:
            verdicts, must = unique.get(tuple(arguments), ([], False))
            unique[tuple(arguments)] = (verdicts + [verdict], must or must_mend)
        for arguments, (verdicts, must_mend) in unique.items():
            case.reset()
            if command and list(arguments) == shlex.split(command)[1:]:
                for preparation in preparations:
                    made = preparation[1] if len(preparation) > 1 else None
                    if made and os.path.exists(case.path(made)):
                        os.remove(case.path(made))
                    status, out, errors = case.run(preparation)
                    case.note('%s: exit %d: %s' % (' '.join(preparation), status,
                                                   said(out, errors)))
                    if status != 0:
                        case.fault('%s failed' % ' '.join(preparation))
            # Names cannot come back from the records, and how well an inferred list reads
            # the rows is measured by bench/infer_quality.py, not held here.
            inferred = bool(preparations) and list(arguments) == shlex.split(command)[1:]
            self.repair(case, list(arguments), verdicts, must_mend, records, mended_records,
                        zeroed_end, inferred)

    def repair(self, case, arguments, verdicts, must_mend, records, mended_records,
               zeroed_end, inferred=False):
        shown = ' '.join(arguments)
        status, out, errors = case.run(arguments)
        case.note('%s: exit %d: %s' % (shown, status, said(out, errors)))
        after = read_bytes(case.path('T.DBF'))
        if 'nothing to repair' in out + errors:
            for verdict in verdicts:
                if not mends(verdict):
                    case.fault('%s said nothing to repair; check said %s' % (
                        shown, verdict_text(verdict)))
            if after != case.damaged or self.undo_path(case, arguments):
                case.fault('%s said nothing to repair, yet wrote' % shown)
            return
        if any(sound for sound, _ in verdicts):
            case.fault('check called the table sound; %s did not say nothing to repair'
                       % shown)
        if status != 0 or '--dry-run' in arguments:
            if must_mend:
                case.fault('%s, which must mend the table, did not repair it' % shown)
            if after != case.damaged:
                case.fault('%s did not repair, yet changed the table' % shown)
            return
        # A repair went through: check agrees that the table is mended, the records read
        # back, and undo gives back the damaged bytes.
        for with_template in (False, True)[:2 if case.template else 1]:
            if not mends(case.verdict(with_template, 'after:')):
                case.fault('check does not call the table sound after %s' % shown)
        if not inferred:
            self.check_records(case, records, mended_records, zeroed_end)
        undo = self.undo_path(case, arguments)
        if not undo:
            case.fault('%s wrote no undo file' % shown)
            return
        status, out, errors = case.run(['undo', undo])
        case.note('undo %s: exit %d: %s' % (undo, status, said(out, errors)))
        if read_bytes(case.path('T.DBF')) != case.damaged:
            case.fault('undo %s did not give back the damaged bytes' % undo)

    def undo_path(self, case, arguments):
        """The undo file the repair wrote, when there is one."""
        name = (arguments[arguments.index('--undo') + 1] if '--undo' in arguments
                else 'T.DBF.undo')
        return name if os.path.exists(case.path(name)) else None

    def check_records(self, case, records, mended_records, zeroed_end):
        """The mended table of `records` written records holds its `mended_records` whole
        ones, each read back as it was written, but for those that reach below
        `zeroed_end`."""
        data = read_bytes(case.path('T.DBF'))
        count = int.from_bytes(data[4:8], 'little')
        if count != mended_records:
            case.fault('the mended count is %d, not %d' % (count, mended_records))
        # Where the damage took the code page's byte with it, nothing in the table tells it
        # any more, and the readers are told it; where the damage left it, the mended table
        # must still name it.
        encoding = CODEPAGE if case.damaged[29] != CODEPAGE_BYTE else None
        if encoding is None and data[29] != CODEPAGE_BYTE:
            case.fault('the code page byte 29 is %02X, not %02X as before the repair'
                       % (data[29], CODEPAGE_BYTE))
        start = header_length(data)
        length = int.from_bytes(data[10:12], 'little')
        unzeroed = [index for index in range(mended_records)
                    if start + index * length >= zeroed_end]
        try:
            _, _, by_id = read_table(case.path('T.DBF'), WipedBytesParser, encoding)
        except Exception as error:  # any reader failure is the table's fault here
            case.fault('python3-dbfread cannot read the mended table: %r' % error)
            return
        written = self.records[records]
        wrong = [index + 1 for index in unzeroed if by_id.get(index + 1) != written[index + 1]]
        if wrong:
            case.fault('records read back otherwise than written: %s' % wrong[:10])
        try:
            with dbf.Table(case.path('T.DBF'), codepage=encoding) as table:
                if len(table) != mended_records:
                    case.fault('python3-dbf reads %d records, not %d' % (len(table),
                                                                          mended_records))
                rows = {index: (tuple(table[index]), dbf.is_deleted(table[index]))
                        for index in unzeroed}
        except Exception as error:  # any reader failure is the table's fault here
            case.fault('python3-dbf cannot read the mended table: %r' % error)
            return
        wrong = [index + 1 for index in unzeroed if rows[index] != self.rows[records][index]]
        if wrong:
            case.fault('records read back by python3-dbf otherwise than written: %s'
                       % wrong[:10])


def main():
    def set_binary(path):
        global HDRMEND
        HDRMEND = path
    run_tests_of(set_binary)


if __name__ == '__main__':
    main()
