#!/usr/bin/python3
"""Every example of the manual page's EXAMPLES section, run on the real binary.

The page writes each example between `.EX` and `.EE`: a line that starts with `$ ` is a
command, as typed at a shell, and the lines behind it up to the next command or the block's
end are what the terminal then shows (the standard output and the standard error, in the
order written). The commands run one after another in one scratch folder, each through bash
with `hdrmend` on the PATH, so that a later example sees what an earlier one did; a status is
shown only where the command shows it (`; echo $?`).

The tables the examples name are made here as bytes, the same on every run: CUSTOMER.DBF, a
table of 2 fields and 50 records whose head (its first 97 bytes) was wiped, and TEMPFILE.DBF,
its template as CREATE makes it, dated 2026-12-22, so that every date shown is fixed; and
TOWNS.DBF, a table of three records as GDAL's ogr2ogr writes one from a CSV file, with a real
column as N(24,15), wider than dBASE III's numbers, and its code page in byte 29. Only
what must vary is normalised: the scratch folder's absolute path, which `undo` names, is
shown as /home/you.

Usage: man_examples_test.py PATH_TO_HDRMEND PATH_TO_MAN_PAGE
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HDRMEND = None
MAN_PAGE = None
SHOWN_HOME = '/home/you'

FIELDS = [('NAME', 'C', 20, 0), ('AGE', 'N', 4, 0)]
RECORD_COUNT = 50


def header(count, date=(126, 12, 22), fields=FIELDS, code_page=0):
    """The 32-byte block and the descriptors of a dBASE III table of `fields`, as CREATE
    writes them (GDAL also names its code page in byte 29)."""
    record_length = 1 + sum(length for _, _, length, _ in fields)
    header_length = 32 * len(fields) + 33
    block = bytes([0x03, *date]) + count.to_bytes(4, 'little')
    block += header_length.to_bytes(2, 'little') + record_length.to_bytes(2, 'little')
    block += bytes(17) + bytes([code_page]) + bytes(2)
    for name, kind, length, decimals in fields:
        block += name.encode().ljust(11, b'\0') + kind.encode() + bytes(4)
        block += bytes([length, decimals]) + bytes(14)
    return block + b'\r'


NAMES = ['ADAMS', 'BAKER', 'CLARKSON', 'DAVIES', 'EVANS-WRIGHT', 'FISHER', 'GREEN', 'HUGHES',
         'IRVING', 'JACKSON']


def records():
    rows = b''
    for number in range(RECORD_COUNT):
        name = f'{NAMES[number % len(NAMES)]} {chr(65 + number % 26)}.'
        rows += b' ' + name.encode().ljust(20) + str(18 + number * 7 % 61).rjust(4).encode()
    return rows


# GDAL's fields for a CSV file of a name, a real and an integer column, and its code page
# byte for ISO 8859-1.
TOWN_FIELDS = [('name', 'C', 80, 0), ('area', 'N', 24, 15), ('pop', 'N', 9, 0)]
TOWNS = [('Alpha', 12.5, 1000), ('Beta', 3.25, 20), ('Gamma', 7, 300)]
GDAL_CODE_PAGE = 0x57


def towns_table():
    rows = b''
    for name, area, pop in TOWNS:
        rows += b' ' + name.encode().ljust(80) + f'{area:.15f}'.rjust(24).encode()
        rows += str(pop).rjust(9).encode()
    return header(len(TOWNS), fields=TOWN_FIELDS, code_page=GDAL_CODE_PAGE) + rows + b'\x1a'


def make_tables(folder):
    template = header(0) + b'\x1a'
    table = bytearray(header(RECORD_COUNT) + records() + b'\x1a')
    table[:len(header(0))] = bytes(len(header(0)))  # the head wiped
    with open(os.path.join(folder, 'TEMPFILE.DBF'), 'wb') as out:
        out.write(template)
    with open(os.path.join(folder, 'CUSTOMER.DBF'), 'wb') as out:
        out.write(table)
    with open(os.path.join(folder, 'TOWNS.DBF'), 'wb') as out:
        out.write(towns_table())


def unescape(line):
    """A line of the page as it renders: the escapes the examples use, undone."""
    line = line.replace('\\-', '-').replace('\\(aq', "'").replace('\\(dq', '"')
    line = line.replace('\\e', '\\').replace('\\&', '')
    return line


def examples(page_text):
    """The EXAMPLES section's commands, in order: (command, the lines shown behind it)."""
    section = re.search(r'^\.SH EXAMPLES\n(.*?)^\.SH ', page_text, re.S | re.M)
    if section is None:
        raise AssertionError('the page has no EXAMPLES section')
    found = []
    for block in re.findall(r'^\.EX\n(.*?)^\.EE$', section.group(1), re.S | re.M):
        for line in block.splitlines():
            if line.startswith('.\\"'):
                continue
            if line.startswith('.'):
                raise AssertionError(f'a request inside an example: {line}')
            line = unescape(line)
            if line.startswith('$ '):
                found.append((line[2:], []))
            elif not found:
                raise AssertionError(f'an example shows output before any command: {line}')
            else:
                found[-1][1].append(line)
    return found


class ManPageExamples(unittest.TestCase):

    def test_the_page_has_examples_to_run(self):
        with open(MAN_PAGE, encoding='utf-8') as page:
            shown = examples(page.read())
        # The section shows a check, a repair with its dry run, an undo and a template.
        commands = [command.split()[:2] for command, _ in shown]
        for wanted in (['hdrmend', 'check'], ['hdrmend', 'repair'], ['hdrmend', 'undo'],
                       ['hdrmend', 'template']):
            self.assertIn(wanted, commands)
        for command, _ in shown:
            self.assertTrue(command.startswith('hdrmend '), command)

    def test_each_example_shows_what_the_program_prints(self):
        with open(MAN_PAGE, encoding='utf-8') as page:
            shown = examples(page.read())
        with tempfile.TemporaryDirectory() as scratch:
            folder = os.path.join(scratch, 'work')
            tools = os.path.join(scratch, 'bin')
            os.mkdir(folder)
            os.mkdir(tools)
            os.symlink(os.path.abspath(HDRMEND), os.path.join(tools, 'hdrmend'))
            make_tables(folder)
            environment = dict(os.environ, PATH=tools + os.pathsep + '/usr/bin:/bin',
                               LC_ALL='C.UTF-8')
            real_folder = os.path.realpath(folder)
            for command, lines in shown:
                with self.subTest(command):
                    result = subprocess.run(['bash', '-c', command], cwd=folder,
                                            env=environment, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                            timeout=60)
                    printed = result.stdout.decode('utf-8', 'replace')
                    printed = printed.replace(real_folder, SHOWN_HOME)
                    printed = printed.replace(folder, SHOWN_HOME)
                    self.assertEqual(printed.splitlines(), lines)


def main():
    global HDRMEND, MAN_PAGE
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    HDRMEND = sys.argv.pop(1)
    MAN_PAGE = sys.argv.pop(1)
    unittest.main()


if __name__ == '__main__':
    main()
