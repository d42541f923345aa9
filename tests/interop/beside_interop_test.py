#!/usr/bin/python3
"""The files beside a table, on sets written by real tools and read back by real readers.

python3-dbf writes tables with their code pages and memo files, pyshp shapefile sets with
their .cpg; each is damaged as such sets are found damaged, the real binary checks and
mends it, and dbfread, python3-dbf and GDAL read the mended set: the accented text decodes
as it was written, every memo reads back, the rows are the shapes, and `undo` gives back
every file it changed, byte for byte.

Usage: beside_interop_test.py PATH_TO_HDRMEND [unittest options]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread
import shapefile
from osgeo import ogr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from dbf_tables import read_bytes, write_bytes  # noqa: E402

HDRMEND = None
NAMES = ['Zoë', 'Müller', 'José', 'François', 'Ærø', 'Ångström']
NOTES = ['a note ' * (k * 40 + 1) for k in range(len(NAMES))]


class Beside(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix='hdrmend-beside-')
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_hdrmend(self, *arguments):
        return subprocess.run([HDRMEND, *arguments], cwd=self.folder, capture_output=True,
                              text=True, timeout=60)

    def checked(self, name):
        run = self.run_hdrmend('check', name, '--json')
        return json.loads(run.stdout)['files'][0]

    def codes(self, findings):
        return [finding['code'] for finding in findings]

    def memo_table(self, name, codepage='cp1252', kind='db3'):
        table = dbf.Table(self.path(name), 'name C(20); notes M', codepage=codepage,
                          dbf_type=kind)
        table.open(dbf.READ_WRITE)
        for row in zip(NAMES, NOTES):
            table.append(row)
        table.close()

    def assert_reads_back(self, name, encoding='cp1252'):
        rows = list(dbfread.DBF(self.path(name)))
        self.assertEqual([row['NAME'] for row in rows], NAMES)
        self.assertEqual([row['NOTES'] for row in rows], NOTES)
        table = dbf.Table(self.path(name))
        table.open(dbf.READ_ONLY)
        self.assertEqual([record.name.strip() for record in table], NAMES)
        self.assertEqual([record.notes for record in table], NOTES)
        table.close()

    def test_a_damaged_version_byte_keeps_the_code_page_and_the_memo_kind(self):
        self.memo_table('T.DBF')
        self.assert_reads_back('T.DBF')
        data = bytearray(read_bytes(self.path('T.DBF')))
        damaged = bytes([0x01]) + bytes(data[1:])
        write_bytes(self.path('T.DBF'), damaged)
        self.assertIn('version_unknown', self.codes(self.checked('T.DBF')['problems']))
        run = self.run_hdrmend('repair', 'T.DBF')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(data))
        self.assert_reads_back('T.DBF')
        run = self.run_hdrmend('undo', 'T.DBF.undo')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(read_bytes(self.path('T.DBF')), damaged)

    def test_a_wiped_head_takes_the_code_page_of_a_sister_tables_template(self):
        self.memo_table('T.DBF')
        shutil.copy(self.path('T.DBF'), self.path('SISTER.DBF'))
        shutil.copy(self.path('T.DBT'), self.path('SISTER.DBT'))
        data = bytearray(read_bytes(self.path('T.DBF')))
        data[0:32] = bytes(32)
        write_bytes(self.path('T.DBF'), bytes(data))
        run = self.run_hdrmend('template', 'NEW.DBF', '--like', 'SISTER.DBF')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(read_bytes(self.path('NEW.DBF'))[29], 0x03)
        run = self.run_hdrmend('repair', 'T.DBF', 'NEW.DBF')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(read_bytes(self.path('T.DBF'))[29], 0x03)
        self.assert_reads_back('T.DBF')

    def test_a_missing_or_cut_memo_file_is_damage(self):
        self.memo_table('T.DBF')
        memo = read_bytes(self.path('T.DBT'))
        os.remove(self.path('T.DBT'))
        with self.assertRaises(dbfread.exceptions.MissingMemoFile):
            list(dbfread.DBF(self.path('T.DBF')))
        found = self.checked('T.DBF')
        self.assertEqual(self.codes(found['problems']), ['memo_file_missing'])
        self.assertEqual(self.run_hdrmend('check', 'T.DBF').returncode, 1)
        write_bytes(self.path('T.DBT'), memo[:1024])
        self.assertIn('memo_file_short', self.codes(self.checked('T.DBF')['problems']))

    def test_a_memo_files_next_free_block_is_mended_and_undone_with_the_table(self):
        self.memo_table('T.DBF')
        memo = bytearray(read_bytes(self.path('T.DBT')))
        memo[0:4] = (1).to_bytes(4, 'little')
        write_bytes(self.path('T.DBT'), bytes(memo))
        data = bytearray(read_bytes(self.path('T.DBF')))
        data[4:8] = bytes(4)  # the count wiped too
        write_bytes(self.path('T.DBF'), bytes(data))
        found = self.checked('T.DBF')
        self.assertIn('memo_next_free_wrong', self.codes(found['problems']))
        command = found['repair_command'].split()
        self.assertEqual(command[:2], ['hdrmend', 'repair'])
        run = self.run_hdrmend(*command[1:])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.checked('T.DBF')['problems'], [])
        # A memo added now goes behind the others instead of over them.
        mended = (read_bytes(self.path('T.DBF')), read_bytes(self.path('T.DBT')))
        table = dbf.Table(self.path('T.DBF'))
        table.open(dbf.READ_WRITE)
        table.append(('Added', 'a new note'))
        table.close()
        rows = list(dbfread.DBF(self.path('T.DBF')))
        self.assertEqual([row['NOTES'] for row in rows], NOTES + ['a new note'])
        write_bytes(self.path('T.DBF'), mended[0])
        write_bytes(self.path('T.DBT'), mended[1])
        run = self.run_hdrmend('undo', 'T.DBF.undo')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(data))
        self.assertEqual(read_bytes(self.path('T.DBT')), bytes(memo))

    def shapes(self, name, count, encoding='cp1252'):
        writer = shapefile.Writer(self.path(name), shapeType=shapefile.POINT, encoding=encoding)
        writer.field('NAME', 'C', 20)
        for k in range(count):
            writer.point(k, k)
            writer.record(NAMES[k % len(NAMES)])
        writer.close()

    def test_a_cpg_gives_a_rebuilt_header_its_code_page(self):
        self.shapes('roads', 12)
        write_bytes(self.path('roads.cpg'), b'ANSI 1252')
        data = bytearray(read_bytes(self.path('roads.dbf')))
        self.assertEqual(data[29], 0)
        data[0] = 0x01
        write_bytes(self.path('roads.dbf'), bytes(data))
        run = self.run_hdrmend('repair', 'roads.dbf')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn('roads.cpg names code page 1252', run.stdout)
        self.assertEqual(read_bytes(self.path('roads.dbf'))[29], 0x03)
        rows = list(dbfread.DBF(self.path('roads.dbf')))
        self.assertEqual([row['NAME'] for row in rows], [NAMES[k % len(NAMES)] for k in range(12)])

    def test_check_tells_utf8_text_that_byte_29_does_not_state(self):
        self.shapes('towns', 5, encoding='utf-8')
        write_bytes(self.path('towns.cpg'), b'UTF-8')
        found = self.checked('towns.dbf')
        self.assertIn('code_page_not_stated', self.codes(found['notes']))
        self.assertEqual(found['beside']['code_page']['text'], 'UTF-8 (surely)')
        run = self.run_hdrmend('check', 'towns.dbf')
        self.assertIn('  code page: not stated (byte 29 = 00); towns.cpg names UTF-8; '
                      'the text reads as UTF-8 (surely)', run.stdout)

    def test_the_shapes_give_the_count_of_rows_the_set_holds(self):
        self.shapes('wells', 40)
        data = read_bytes(self.path('wells.dbf'))
        record_length = int.from_bytes(data[10:12], 'little')
        end = data.rindex(b'\x1a') if data.endswith(b'\x1a') else len(data)
        appended = data[:end] + (b' ' + b'x' * (record_length - 1)) * 5
        appended = appended[:4] + (45).to_bytes(4, 'little') + appended[8:]
        write_bytes(self.path('wells.dbf'), appended)
        found = self.checked('wells.dbf')
        self.assertIn('shape_count_differs', self.codes(found['problems']))
        self.assertIn('  shapefile: 40 shapes (wells.shx)',
                      self.run_hdrmend('check', 'wells.dbf').stdout)
        run = self.run_hdrmend('repair', 'wells.dbf', '--count', 'shapes', '--force')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(read_bytes(self.path('wells.dbf'))[4:8], (40).to_bytes(4, 'little'))
        source = ogr.Open(self.path('wells.shp'))  # held while its layer is read
        self.assertEqual(source.GetLayer(0).GetFeatureCount(), 40)
        source = None
        # The five records behind the shapes stay in the file, forced out of the count only;
        # the table and its shapes agree now.
        after = self.codes(self.checked('wells.dbf')['problems'])
        self.assertNotIn('shape_count_differs', after)
        self.assertIn('count_mismatch', after)

    def test_an_index_flag_whose_index_is_gone_is_noted_and_cleared(self):
        self.memo_table('T.DBF')
        data = bytearray(read_bytes(self.path('T.DBF')))
        data[28] = 0x01
        write_bytes(self.path('T.DBF'), bytes(data))
        self.assertIn('index_file_missing', self.codes(self.checked('T.DBF')['notes']))
        run = self.run_hdrmend('repair', 'T.DBF', '--clear-index-flag')
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(read_bytes(self.path('T.DBF'))[28], 0)
        self.assert_reads_back('T.DBF')


if __name__ == '__main__':
    HDRMEND = os.path.abspath(sys.argv.pop(1))
    unittest.main()
