#!/usr/bin/python3
"""The commands `hdrmend check`, `hdrmend repair` and `hdrmend undo` on real tables.

Tables are written with python3-dbf and damaged in each of the ways tables are found damaged;
the real binary checks them, repairs them (reading the count and the records' start itself),
and undoes the repair. Repaired tables must read back with python3-dbfread, python3-dbf and
pgdbf; an undo must give back the damaged file byte for byte; a dry run and every refusal
must leave the table and its folder as they were.

Usage: commands_interop_test.py PATH_TO_HDRMEND [unittest options]
"""

import datetime
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

import dbf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from dbf_tables import (DELETED_IDS, FIELD_COUNT, FIELD_LIST, RECORD_COUNT, copy_rows,  # noqa: E402
                        header_length, make_table, pgdbf_sql, read_bytes, read_table, restyled,
                        run_tests_of, write_bytes)

HDRMEND = None  # the binary under test, from the command line


def record_length(data):
    return int.from_bytes(data[10:12], 'little')


def changed_runs(before, after):
    """The runs of bytes that differ between two files of one length, as a repair's report
    lists them: offset, old and new bytes in hexadecimal."""
    runs = []
    for at, (old, new) in enumerate(zip(before, after)):
        if old == new:
            continue
        if runs and runs[-1]['offset'] + len(runs[-1]['old']) // 2 == at:
            runs[-1]['old'] += '%02X' % old
            runs[-1]['new'] += '%02X' % new
        else:
            runs.append({'offset': at, 'old': '%02X' % old, 'new': '%02X' % new})
    return runs


def folder_state(folder):
    return {name: read_bytes(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


class Commands(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix='hdrmend-commands-')
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        make_table(self.path('ORIGINAL.DBF'), RECORD_COUNT, DELETED_IDS)
        make_table(self.path('NEW.DBF'), 0)
        self.original = read_bytes(self.path('ORIGINAL.DBF'))
        self.style = header_length(self.original) - (32 * FIELD_COUNT + 32) + 32

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_hdrmend(self, *arguments):
        result = subprocess.run([HDRMEND, *arguments], cwd=self.folder, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        return result.returncode, result.stdout.decode('utf-8'), result.stderr.decode('utf-8')

    def check_readers(self, name, records, deleted_ids=DELETED_IDS):
        """The table reads back, count included, with the three readers."""
        _, count, by_id = read_table(self.path(name))
        self.assertEqual(count, records, 'dbfread: the record count')
        _, _, original = read_table(self.path('ORIGINAL.DBF'))
        for record_id in range(1, records + 1):
            self.assertEqual(by_id.get(record_id), original[record_id], 'dbfread: %d' % record_id)
        with dbf.Table(self.path(name)) as table:
            self.assertEqual(len(table), records, 'python3-dbf: the record count')
        status, sql, errors = pgdbf_sql(self.path(name))
        self.assertEqual(status, 0, 'pgdbf: %r' % errors)
        deleted = len([i for i in deleted_ids if i <= records])
        self.assertEqual(len(copy_rows(sql)), records - deleted, 'pgdbf: rows')

    def test_each_damage_is_found_repaired_and_undone(self):
        other_style = 34 if self.style == 33 else 33

        def zero(start, end):
            return lambda data: data.__setitem__(slice(start, end), bytes(end - start))

        def set_count(count):
            return lambda data: data.__setitem__(slice(4, 8), count.to_bytes(4, 'little'))

        cases = [
            # rule, how the table is made, damage, template, records after the repair
            ('the count zeroed', None, set_count(0), None, RECORD_COUNT),
            ('a count above 65,535', None, set_count(65536 + RECORD_COUNT), None, RECORD_COUNT),
            ('the first 32 bytes random', None,
             lambda data: data.__setitem__(slice(0, 32), random.Random(7).randbytes(32)),
             'NEW.DBF', RECORD_COUNT),
            ('the header and descriptors zeroed', None,
             lambda data: data.__setitem__(slice(0, header_length(data)),
                                           bytes(header_length(data))),
             'NEW.DBF', RECORD_COUNT),
            ('the end mark lost', None, zero(32 * FIELD_COUNT + 32, 32 * FIELD_COUNT + 33),
             'NEW.DBF', RECORD_COUNT),
            ('a table of the other header style', other_style, zero(0, 32), 'NEW.DBF',
             RECORD_COUNT),
            ('a template of the other header style', None, zero(0, 32), 'OTHER.DBF',
             RECORD_COUNT),
            ('a cut last record', None,
             lambda data: (set_count(0)(data), data.__delitem__(slice(len(data) - 10, None))),
             None, RECORD_COUNT - 1),
        ]
        write_bytes(self.path('OTHER.DBF'), restyled(read_bytes(self.path('NEW.DBF')),
                                                     other_style))
        for rule, table_style, damage, template, records in cases:
            with self.subTest(rule):
                sound = self.original if table_style is None else restyled(self.original,
                                                                           table_style)
                damaged = bytearray(sound)
                damage(damaged)
                write_bytes(self.path('T.DBF'), damaged)
                for leftover in ('T.DBF.undo',):
                    if os.path.exists(self.path(leftover)):
                        os.remove(self.path(leftover))

                arguments = ['--template', template] if template else []
                status, report, errors = self.run_hdrmend('check', 'T.DBF', *arguments)
                self.assertEqual(status, 1, report + errors)
                self.assertIn('verdict: damaged', report)
                self.assertIn('%d records of' % records, report)
                self.assertIn('to mend it: hdrmend repair T.DBF', report)

                repair = ['repair', 'T.DBF'] + ([template] if template else [])
                status, summary, errors = self.run_hdrmend(*repair)
                self.assertEqual(status, 0, summary + errors)
                self.assertIn('undo file T.DBF.undo', summary)
                repaired = read_bytes(self.path('T.DBF'))
                expected = bytearray(sound)
                expected[4:8] = records.to_bytes(4, 'little')
                if rule == 'a cut last record':
                    # A 1A now stands at the cut record's flag, so that readers stop there.
                    del expected[len(expected) - 10:]
                    h = header_length(expected)
                    expected[h + records * record_length(expected)] = 0x1A
                self.assertEqual(repaired, bytes(expected), 'the repaired bytes')
                self.check_readers('T.DBF', records)
                status, report, _ = self.run_hdrmend('check', 'T.DBF')
                self.assertEqual(status, 0, report)

                status, said, errors = self.run_hdrmend('undo', 'T.DBF.undo')
                self.assertEqual(status, 0, said + errors)
                self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged), 'undone')

    def test_the_first_512_bytes_zeroed(self):
        damaged = bytearray(self.original)
        damaged[0:512] = bytes(512)
        write_bytes(self.path('T.DBF'), damaged)
        # The zeros reach past the header into the first records, wholly or partly.
        h = header_length(self.original)
        record_length = int.from_bytes(self.original[10:12], 'little')
        zeroed = -(-(512 - h) // record_length)
        zeroed_problem = ('records 1 to %d hold zero bytes where their data was: restore them '
                          'from a copy.' % zeroed)
        status, report, errors = self.run_hdrmend('check', 'T.DBF', '--template', 'NEW.DBF')
        self.assertEqual(status, 1, report + errors)
        self.assertIn('%d records of' % RECORD_COUNT, report)
        self.assertIn('zero bytes over records 1 to %d;' % zeroed, report)
        self.assertIn('- ' + zeroed_problem, report)
        self.assertIn('to mend it: hdrmend repair T.DBF NEW.DBF', report)
        status, out, _ = self.run_hdrmend('check', 'T.DBF', '--template', 'NEW.DBF', '--json')
        checked = json.loads(out)['files'][0]
        self.assertIsNone(checked['zeroed_records'], 'no layout of its own')
        self.assertEqual(checked['template']['zeroed_records'],
                         {'first': 1, 'last': zeroed, 'at_least': False})
        status, report, errors = self.run_hdrmend('repair', 'T.DBF', 'NEW.DBF')
        self.assertEqual(status, 0, report + errors)
        self.assertIn('count 0 -> %d' % RECORD_COUNT, report)
        repaired = read_bytes(self.path('T.DBF'))
        expected = bytearray(damaged)
        expected[0:h] = self.original[0:h]
        # The first record lies wholly in the zeros: its 00 flag stays, where a blank would
        # have readers take its zero bytes for data.
        self.assertGreater(512 - h, record_length)
        self.assertEqual(repaired, bytes(expected))
        # The records the damage spared read back as they were written, by dbfread's own
        # field parser: the zeroed records' 00 flags are passed over.
        first_spared = zeroed + 1
        _, count, by_id = read_table(self.path('T.DBF'))
        self.assertEqual(count, RECORD_COUNT)
        _, _, original = read_table(self.path('ORIGINAL.DBF'))
        for record_id in range(first_spared, RECORD_COUNT + 1):
            self.assertEqual(by_id.get(record_id), original[record_id], 'record %d' % record_id)
        # The header is mended, the zeroed records are not: no repair is offered for them.
        status, report, errors = self.run_hdrmend('check', 'T.DBF')
        self.assertEqual(status, 1, report + errors)
        self.assertIn('verdict: damaged\n    - %s\n' % zeroed_problem, report)
        self.assertNotIn('to mend it', report)
        self.assertEqual(self.run_hdrmend('undo', 'T.DBF.undo')[0], 0)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged), 'undone')

    def test_a_template_of_other_fields_is_told_and_never_offered(self):
        def set_bytes(at, value):
            return lambda data: data.__setitem__(slice(at, at + len(value)), value)

        dbf.Table(self.path('OTHER.DBF'), FIELD_LIST.replace('AMOUNT N(10,2)', 'AMOUNT N(8,2)'),
                  dbf_type='db3').close()
        dbf.Table(self.path('SAME_LENGTH.DBF'),
                  FIELD_LIST.replace('NAME C(20)', 'NAME C(22)').replace('N(10,2)', 'N(8,2)'),
                  dbf_type='db3').close()
        amount = 'field 3 is AMOUNT N(10,2) in the table but AMOUNT N(8,2) in the template.'
        name = 'field 2 is NAME C(20) in the table but NAME C(22) in the template.'
        cases = [
            # rule, damage, template, status, verdict, differences, repair command, template
            # needed
            ('a sound table and its own fields', None, 'NEW.DBF', 0, 'sound', [], None, False),
            ('a sound table and another length', None, 'OTHER.DBF', 1,
             "sound, but the template's fields differ from the table's", [amount], None, False),
            ('a sound table and other fields of the same record length', None,
             'SAME_LENGTH.DBF', 1, "sound, but the template's fields differ from the table's",
             [name], None, False),
            ('the count zeroed: mended without the template', set_bytes(4, bytes(4)),
             'OTHER.DBF', 1, 'damaged', [amount], 'hdrmend repair T.DBF', False),
            # The table's own descriptors are sound, and they rebuild its header: the template
            # of other fields is never offered, and no template is needed.
            ('the version byte lost: mended from its own descriptors',
             set_bytes(0, b'\0'), 'OTHER.DBF', 1, 'damaged', [amount], 'hdrmend repair T.DBF',
             False),
            ('the descriptors lost: the template tells the fields',
             lambda data: data.__setitem__(slice(0, header_length(data)),
                                           bytes(header_length(data))),
             'SAME_LENGTH.DBF', 1, 'damaged', [], 'hdrmend repair T.DBF SAME_LENGTH.DBF',
             False),
        ]
        for (rule, damage, template, expected_status, verdict, differences, command,
             template_needed) in cases:
            with self.subTest(rule):
                table = bytearray(self.original)
                if damage:
                    damage(table)
                write_bytes(self.path('T.DBF'), table)
                status, report, errors = self.run_hdrmend('check', 'T.DBF', '--template',
                                                          template)
                self.assertEqual(status, expected_status, report + errors)
                self.assertIn('  verdict: %s\n' % verdict, report)
                for difference in differences:
                    self.assertIn('    - %s\n' % difference, report)
                if command is None:
                    self.assertNotIn('to mend it', report)
                else:
                    self.assertIn('to mend it: %s\n' % command, report)
                self.assertEqual('template is needed' in report, template_needed, report)
                status, out, _ = self.run_hdrmend('check', 'T.DBF', '--template', template,
                                                  '--json')
                self.assertEqual(status, expected_status)
                checked = json.loads(out)['files'][0]
                self.assertEqual([d['message'] for d in checked['template']['field_differences']], differences)
                self.assertEqual(checked['repair_command'], command)
                self.assertEqual(checked['template_needed'], template_needed)
                self.assertEqual(checked['sound'], expected_status == 0)

    def test_a_dry_run_and_every_refusal_leave_the_folder_as_it_was(self):
        damaged = bytearray(self.original)
        damaged[0:32] = bytes(32)
        write_bytes(self.path('T.DBF'), damaged)
        write_bytes(self.path('EMPTY.DBF'), b'')
        write_bytes(self.path('SOUND.DBF'), self.original)
        wiped = bytearray(self.original)
        wiped[0:header_length(self.original)] = bytes(header_length(self.original))
        write_bytes(self.path('WIPED.DBF'), wiped)
        make_table(self.path('WIDE.DBF'), 0)  # replaced below by a template of other fields
        dbf.Table(self.path('WIDE.DBF'), 'A C(100); B C(100); C C(100)', dbf_type='db3').close()
        cases = [
            ('a dry run', ['repair', 'T.DBF', 'NEW.DBF', '--dry-run'], 0, 'bytes 0-'),
            ('an unusable template', ['repair', 'T.DBF', 'EMPTY.DBF'], 1,
             'cannot serve as the new structure file'),
            ('a template of other fields', ['repair', 'T.DBF', 'WIDE.DBF'], 1,
             "differ from the table's own"),
            ('records that fit neither style', ['repair', 'WIPED.DBF', 'WIDE.DBF'], 1,
             'fit neither header style'),
            ('a damaged header without a template', ['repair', 'WIPED.DBF'], 1,
             'hdrmend: WIPED.DBF cannot be repaired without a template: its header or field '
             'descriptors are damaged.\n'),
            ('a sound table', ['repair', 'SOUND.DBF'], 0, 'nothing to repair'),
            ('a missing table', ['repair', 'NONE.DBF'], 2, 'No such file'),
        ]
        for rule, arguments, expected_status, said in cases:
            with self.subTest(rule):
                before = folder_state(self.folder)
                status, out, errors = self.run_hdrmend(*arguments)
                self.assertEqual(status, expected_status, out + errors)
                self.assertIn(said, out + errors)
                self.assertEqual(folder_state(self.folder), before)
                self.assertFalse(os.path.exists(self.path('NONE.DBF')))

    def test_forced_the_template_header_is_taken_as_it_is(self):
        damaged = bytearray(self.original)
        damaged[0:32] = bytes(32)
        write_bytes(self.path('T.DBF'), damaged)
        dbf.Table(self.path('WIDE.DBF'), 'A C(100); B C(100); C C(100)', dbf_type='db3').close()
        status, out, errors = self.run_hdrmend('repair', 'T.DBF', 'WIDE.DBF', '--force',
                                               '--count', '3')
        self.assertEqual(status, 0, out + errors)
        self.assertEqual(read_bytes(self.path('T.DBF'))[0:32],
                         read_bytes(self.path('WIDE.DBF'))[0:4] + (3).to_bytes(4, 'little')
                         + read_bytes(self.path('WIDE.DBF'))[8:32])

    def test_an_undo_file_is_replaced_only_when_named_and_its_repair_is_gone(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        # What is not an undo file of this program is never replaced, named or not.
        write_bytes(self.path('T.DBF.undo'), b'kept')
        for arguments in (['repair', 'T.DBF'], ['repair', 'T.DBF', '--undo', 'T.DBF.undo']):
            with self.subTest(' '.join(arguments)):
                status, _, errors = self.run_hdrmend(*arguments)
                self.assertEqual(status, 1, errors)
                self.assertIn('is not an undo file of hdrmend', errors)
                self.assertEqual(read_bytes(self.path('T.DBF.undo')), b'kept')
                self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged))
        os.remove(self.path('T.DBF.undo'))
        # An undo file whose repair the table still holds is its only record: kept, even named.
        self.assertEqual(self.run_hdrmend('repair', 'T.DBF')[0], 0)
        first_undo = read_bytes(self.path('T.DBF.undo'))
        repaired = read_bytes(self.path('T.DBF'))
        again = ['repair', 'T.DBF', '--count', '3', '--force']
        for arguments, said in ((again, 'exists already'),
                                (again + ['--undo', 'T.DBF.undo'], 'only record')):
            with self.subTest(' '.join(arguments)):
                status, _, errors = self.run_hdrmend(*arguments)
                self.assertEqual(status, 1, errors)
                self.assertIn(said, errors)
                self.assertEqual(read_bytes(self.path('T.DBF.undo')), first_undo)
                self.assertEqual(read_bytes(self.path('T.DBF')), repaired)

    def test_a_second_repair_replaces_a_named_undo_file_whose_repair_is_gone(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        self.assertEqual(self.run_hdrmend('repair', 'T.DBF')[0], 0)
        self.assertEqual(self.run_hdrmend('undo', 'T.DBF.undo', '--keep')[0], 0)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged))
        status, _, errors = self.run_hdrmend('repair', 'T.DBF', '--undo', 'T.DBF.undo')
        self.assertEqual(status, 0, errors)
        self.assertEqual(self.run_hdrmend('undo', 'T.DBF.undo')[0], 0)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged))
        self.assertFalse(os.path.exists(self.path('T.DBF.undo')))

    def test_a_failure_writing_the_undo_file_leaves_the_table_untouched(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        # A device is never an undo file.
        status, _, errors = self.run_hdrmend('repair', 'T.DBF', '--undo', '/dev/full')
        self.assertEqual(status, 1, errors)
        self.assertIn('is not a regular file', errors)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged), 'a device')

        # A read-only folder: a read-only bind mount of it in a private mount namespace.
        script = ('mount --bind -o ro "$1" "$1" && cd "$1" && exec "$2" repair T.DBF')
        result = subprocess.run(['unshare', '--user', '--map-root-user', '--mount', 'sh', '-c',
                                 script, 'sh', self.folder, HDRMEND],
                                capture_output=True, timeout=60)
        if b'mount' in result.stderr and result.returncode != 2:
            self.skipTest('no mount namespace here: %r' % result.stderr)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(b'Read-only file system', result.stderr)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged), 'a read-only folder')
        self.assertFalse(os.path.exists(self.path('T.DBF.undo')))

    def test_undo_refuses_a_table_changed_since_unless_forced(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        self.assertEqual(self.run_hdrmend('repair', 'T.DBF')[0], 0)
        changed = bytearray(read_bytes(self.path('T.DBF')))
        changed[4] = 99
        write_bytes(self.path('T.DBF'), changed)
        status, _, errors = self.run_hdrmend('undo', 'T.DBF.undo')
        self.assertEqual(status, 1, errors)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(changed))
        # Forced, the old bytes go back over the change; since what else changed cannot be
        # told, it does not claim the file is as it was, and keeps the undo file.
        status, said, errors = self.run_hdrmend('undo', 'T.DBF.undo', '--force')
        self.assertEqual(status, 1, said + errors)
        self.assertIn('had changed since the repair', errors)
        self.assertNotIn('as it was before', said)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged))
        self.assertTrue(os.path.exists(self.path('T.DBF.undo')))

    def test_a_table_another_program_holds_locked_is_refused(self):
        import fcntl
        import struct
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        self.assertEqual(self.run_hdrmend('repair', 'T.DBF', '--undo', 'KEPT.undo')[0], 0)
        repaired = read_bytes(self.path('T.DBF'))
        with open(self.path('T.DBF'), 'r+b') as holder:
            # A whole-file write lock of the kind a dBASE program or another repair takes.
            lock = struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0)
            fcntl.fcntl(holder, fcntl.F_OFD_SETLK, lock)
            for arguments in (['repair', 'T.DBF', '--count', '3', '--force'],
                              ['undo', 'KEPT.undo']):
                with self.subTest(' '.join(arguments)):
                    before = folder_state(self.folder)
                    status, _, errors = self.run_hdrmend(*arguments)
                    self.assertEqual(status, 1, errors)
                    self.assertIn('T.DBF is in use by another program', errors)
                    self.assertEqual(folder_state(self.folder), before)
        self.assertEqual(read_bytes(self.path('T.DBF')), repaired)
        self.assertEqual(self.run_hdrmend('undo', 'KEPT.undo')[0], 0)
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged))

    def test_an_undo_file_that_names_itself_is_refused(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        self.assertEqual(self.run_hdrmend('repair', 'T.DBF')[0], 0)
        undo = self.path('T.DBF.undo')
        record = json.loads(read_bytes(undo))
        status = os.stat(undo)
        record.update(path=undo, path_hex=undo.encode().hex().upper(), device=status.st_dev,
                      inode=status.st_ino)
        with open(undo, 'r+b') as handle:  # rewritten in place, so that it keeps its inode
            handle.truncate(0)
            handle.write(json.dumps(record).encode())
        before = folder_state(self.folder)
        for arguments in (['undo', 'T.DBF.undo'], ['undo', 'T.DBF.undo', '--force']):
            with self.subTest(' '.join(arguments)):
                status_code, _, errors = self.run_hdrmend(*arguments)
                self.assertEqual(status_code, 1, errors)
                self.assertIn('names itself', errors)
                self.assertEqual(folder_state(self.folder), before)

    def test_check_reports_as_json_and_tells_each_status(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        status, out, _ = self.run_hdrmend('check', 'ORIGINAL.DBF', 'T.DBF', '--json',
                                          '--template', 'NEW.DBF')
        self.assertEqual(status, 1)
        report = json.loads(out)
        self.assertEqual((report['format'], report['version']), ('hdrmend-check', 1))
        self.assertEqual(report['status'], 1)
        sound, broken = report['files']
        self.assertTrue(sound['sound'])
        self.assertEqual(sound['header']['record_count'], RECORD_COUNT)
        year, month, day = self.original[1:4]
        self.assertEqual(sound['header']['last_update'],
                         '%04d-%02d-%02d' % (1900 + year, month, day))
        self.assertEqual(sound['header']['last_update_bytes'], self.original[1:4].hex().upper())
        self.assertEqual((sound['kind']['name'], sound['kind']['judged']), ('dBASE III', True))
        for finding in sound['notes'] + broken['notes'] + broken['problems']:
            self.assertEqual(sorted(finding), ['code', 'message'])
        self.assertEqual([p['code'] for p in broken['problems']], ['count_mismatch'])
        self.assertFalse(broken['template_needed'])
        self.assertEqual([f['name'] for f in sound['fields']],
                         ['ID', 'NAME', 'AMOUNT', 'BORN', 'ACTIVE'])
        self.assertEqual(sound['records']['count'], RECORD_COUNT)
        self.assertTrue(sound['template']['style_matches'])
        self.assertFalse(broken['sound'])
        self.assertEqual(broken['repair_command'], 'hdrmend repair T.DBF')
        self.assertEqual(self.run_hdrmend('check', 'ORIGINAL.DBF')[0], 0)
        status, _, errors = self.run_hdrmend('check', 'ORIGINAL.DBF', 'NONE.DBF')
        self.assertEqual(status, 2)
        self.assertIn('NONE.DBF', errors)

    def test_other_members_of_the_family_are_judged_by_their_own_layout(self):
        # Tables python3-dbf writes as Visual FoxPro (version 30, the 263 bytes behind the end
        # mark in the header) and FoxPro with memo fields (version F5).
        cases = [('vfp', 'NAME C(12); QTY N(6,1); ID I; STAMP T; NOTES M', 'Visual FoxPro',
                  ['ID I', 'STAMP T']),
                 ('fp', 'NAME C(12); QTY N(6,1); NOTES M', 'FoxPro', [])]
        for dbf_type, fields, kind, unjudged in cases:
            with self.subTest(kind):
                name = kind.replace(' ', '') + '.DBF'
                with dbf.Table(self.path(name), fields, dbf_type=dbf_type) as table:
                    for index in range(7):
                        row = ['name %d' % index, index * 1.5]
                        if dbf_type == 'vfp':
                            row += [index, datetime.datetime(2020, 1, 1 + index)]
                        table.append(tuple(row + ['memo %d' % index]))
                sound = read_bytes(self.path(name))
                status, out, errors = self.run_hdrmend('check', name, '--json')
                self.assertEqual(status, 0, out + errors)
                checked = json.loads(out)['files'][0]
                self.assertTrue(checked['sound'], checked['problems'])
                self.assertEqual(checked['kind']['name'], kind)
                self.assertEqual(checked['records']['count'], 7)
                self.assertIsNone(checked['repair_command'])
                notes = ' '.join(n['message'] for n in checked['notes'])
                for field in unjudged:
                    self.assertIn(field, notes)

                # A count wiped is mended by setting the count, as for dBASE III.
                damaged = bytearray(sound)
                damaged[4:8] = bytes(4)
                write_bytes(self.path(name), damaged)
                status, out, _ = self.run_hdrmend('check', name)
                self.assertEqual(status, 1, out)
                self.assertIn('to mend it: hdrmend repair %s' % name, out)
                status, out, errors = self.run_hdrmend('repair', name)
                self.assertEqual(status, 0, out + errors)
                self.assertEqual(read_bytes(self.path(name)), sound)
                with dbf.Table(self.path(name)) as table:
                    self.assertEqual([r.name.strip() for r in table],
                                     ['name %d' % i for i in range(7)])
                os.remove(self.path(name + '.undo'))

                # Its header damaged, it is never rebuilt as a dBASE III table. A FoxPro
                # table's own descriptors rebuild it as the FoxPro table it was, its version
                # byte, its 263 bytes behind the end mark and its flags kept; a Visual FoxPro
                # table's header is not rebuilt at all.
                damaged = bytearray(sound)
                damaged[8:12] = bytes(4)
                write_bytes(self.path(name), damaged)
                rebuilt = dbf_type == 'fp'
                status, out, _ = self.run_hdrmend('check', name, '--template', 'NEW.DBF')
                self.assertEqual(status, 1, out)
                self.assertEqual('to mend it: hdrmend repair %s\n' % name in out, rebuilt, out)
                self.assertEqual(out.count('to mend it:'), 1 if rebuilt else 0, out)
                status, _, errors = self.run_hdrmend('repair', name, 'NEW.DBF')
                self.assertEqual(status, 1, errors)
                self.assertIn('nothing was written', errors)
                self.assertEqual(read_bytes(self.path(name)), bytes(damaged))
                status, out, errors = self.run_hdrmend('repair', name)
                self.assertEqual(status, 0 if rebuilt else 1, out + errors)
                if rebuilt:
                    self.assertIn('rebuilt bytes 0-31 from its own field descriptors', out)
                    self.assertEqual(read_bytes(self.path(name)), sound)
                    with dbf.Table(self.path(name)) as table:
                        self.assertEqual([r.name.strip() for r in table],
                                         ['name %d' % i for i in range(7)])
                else:
                    self.assertIn('only headers of dBASE III\'s layout are rebuilt', errors)
                    self.assertEqual(read_bytes(self.path(name)), bytes(damaged))

    def test_a_date_that_is_no_day_of_the_calendar_is_never_shown_as_one(self):
        damaged = bytearray(self.original)
        damaged[1:4] = bytes([0x7B, 2, 30])  # 2023-02-30
        write_bytes(self.path('T.DBF'), damaged)
        status, report, _ = self.run_hdrmend('check', 'T.DBF')
        self.assertEqual(status, 1, report)
        self.assertIn(', last update not a date (bytes 7B 02 1E), ', report)
        self.assertIn('- the date of last update (bytes 1-3) is not a date.', report)
        status, out, _ = self.run_hdrmend('check', 'T.DBF', '--json')
        checked = json.loads(out)['files'][0]
        self.assertIsNone(checked['header']['last_update'])
        self.assertEqual(checked['header']['last_update_bytes'], '7B021E')
        self.assertIn('date_invalid', [p['code'] for p in checked['problems']])

    def test_repair_and_undo_report_as_json_with_nothing_on_stderr(self):
        damaged = bytearray(self.original)
        damaged[4:8] = bytes(4)
        write_bytes(self.path('T.DBF'), damaged)
        wiped = bytearray(self.original)
        wiped[0:header_length(self.original)] = bytes(header_length(self.original))
        write_bytes(self.path('WIPED.DBF'), wiped)
        # What is refused or fails says so in the document, and leaves the folder as it was.
        cases = [
            # rule, arguments, status, format, outcome, refusal or error: key and code
            ('a header only a template mends', ['repair', 'WIPED.DBF'], 1, 'hdrmend-repair',
             'refused', 'refusal', 'template_needed'),
            ('a count that hides records', ['repair', 'T.DBF', '--count', '3'], 1,
             'hdrmend-repair', 'refused', 'refusal', 'count_hides_records'),
            ('a missing table', ['repair', 'NONE.DBF'], 2, 'hdrmend-repair', 'failed', 'error',
             'file_failed'),
            ('a missing undo file', ['undo', 'NONE.undo'], 2, 'hdrmend-undo-report', 'failed',
             'error', 'file_failed'),
        ]
        for rule, arguments, expected_status, form, outcome, key, code in cases:
            with self.subTest(rule):
                before = folder_state(self.folder)
                status, out, errors = self.run_hdrmend(*arguments, '--json')
                self.assertEqual(status, expected_status, out + errors)
                self.assertEqual(errors, '')
                document = json.loads(out)
                self.assertEqual((document['format'], document['version']), (form, 1))
                self.assertEqual((document['status'], document['outcome']),
                                 (expected_status, outcome))
                self.assertEqual(document[key]['code'], code)
                self.assertFalse(document['written'])
                self.assertEqual(folder_state(self.folder), before)

        status, out, errors = self.run_hdrmend('repair', 'T.DBF', '--json')
        self.assertEqual((status, errors), (0, ''))
        repaired = json.loads(out)
        self.assertEqual(repaired['outcome'], 'repaired')
        self.assertTrue(repaired['written'])
        self.assertEqual((repaired['old_count'], repaired['new_count']), (0, RECORD_COUNT))
        self.assertEqual(repaired['records_start'], header_length(self.original))
        self.assertEqual(repaired['ranges'], changed_runs(damaged, self.original))
        self.assertEqual(repaired['undo_file'], {'path': 'T.DBF.undo', 'kept': True})
        self.assertEqual(repaired['undo_command'], 'hdrmend undo T.DBF.undo')
        self.assertEqual(read_bytes(self.path('T.DBF')), self.original)

        status, out, errors = self.run_hdrmend('undo', 'T.DBF.undo', '--json')
        self.assertEqual((status, errors), (0, ''))
        undone = json.loads(out)
        self.assertEqual((undone['outcome'], undone['as_before']), ('put_back', True))
        self.assertEqual(undone['file']['path'], os.path.realpath(self.path('T.DBF')))
        self.assertEqual(undone['undo_file'],
                         {'path': 'T.DBF.undo', 'removed': True, 'kept_because': None})
        self.assertEqual(undone['ranges'], repaired['ranges'])
        self.assertEqual(read_bytes(self.path('T.DBF')), bytes(damaged))
        self.assertFalse(os.path.exists(self.path('T.DBF.undo')))

    def test_a_report_that_cannot_be_written_is_a_failure(self):
        write_bytes(self.path('T.DBF'), self.original)
        read_end, write_end = os.pipe()
        os.close(read_end)  # a reader that went away: every write gets EPIPE
        outputs = [('a full disk', lambda: open('/dev/full', 'wb')),
                   ('a closed pipe', lambda: os.fdopen(write_end, 'wb'))]
        for rule, opened in outputs:
            with self.subTest(rule):
                with opened() as output:
                    result = subprocess.run([HDRMEND, 'check', 'T.DBF'], cwd=self.folder,
                                            stdout=output, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b'could not be written to the standard output', result.stderr)

    def test_the_command_line(self):
        cases = [
            (['--help'], 0, 'Usage:'),
            (['-h'], 0, 'Usage:'),
            (['--version'], 0, 'hdrmend 1.0.0'),
            (['frobnicate'], 2, "unknown command 'frobnicate'"),
            (['check'], 2, 'check needs at least one FILE'),
            (['repair', 'A', 'B', 'C'], 2, 'repair takes FILE'),
            (['repair', 'T.DBF', '--count', 'many'], 2, '--count takes'),
            (['check', 'T.DBF', '--bogus'], 2, "unknown option '--bogus'"),
        ]
        for arguments, expected_status, said in cases:
            with self.subTest(' '.join(arguments)):
                status, out, errors = self.run_hdrmend(*arguments)
                self.assertEqual(status, expected_status)
                self.assertIn(said, out + errors)
                if expected_status == 2:
                    self.assertIn("Try 'hdrmend --help'.", errors)
                    self.assertEqual(out, '')


def main():
    def set_binary(path):
        global HDRMEND
        HDRMEND = path
    run_tests_of(set_binary)


if __name__ == '__main__':
    main()
