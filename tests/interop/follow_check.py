"""Damage a real table, follow what `hdrmend check` offers, and judge the outcome by the rows.

Shared by tests/interop/differential_interop_test.py (tables of three writers, in CI) and
bench/real_tables.py (the .dbf files Debian's packages ship), so that both hold check to the
same two rules:
- every command check offers exits 0;
- check calls a table sound only where python3-dbfread reads every record the damage spared
  exactly as it read the undamaged table, the header's count that of the whole records the
  file still holds, and never where python3-dbfread raises.

The damage kinds are a table of named functions over a table's bytes, each given its own
seeded random source, so that a case is the same in every run.
"""

import collections
import json
import os
import random
import shlex
import subprocess

import dbfread

BLOCK = 512  # the block a copy pads to, and the first block a disk error zeroes
FAMILY_VERSIONS = {0x02, 0x03, 0x04, 0x30, 0x31, 0x32, 0x43, 0x63, 0x83, 0x8B, 0x8C, 0xCB,
                   0xF5, 0xFB}

# The undamaged table's layout, as its own header tells it.
Layout = collections.namedtuple('Layout', 'header_length record_length count end_mark')

# A damaged table: its bytes, the byte ranges of the original the damage changed (None: those
# the bytes differ in, place by place), the records a mended table holds (None: the whole
# record places the damaged file still has, at most the original count), and whether a header
# repair can mend it at all.
Damaged = collections.namedtuple('Damaged', 'data spoiled kept mendable')


def layout_of(data):
    """The layout of a sound table: the header's lengths and count, and where its end mark
    (0D) is: the first descriptor place that begins with one."""
    end_mark = 32
    while end_mark < len(data) and data[end_mark] != 0x0D:
        end_mark += 32
    return Layout(int.from_bytes(data[8:10], 'little'), int.from_bytes(data[10:12], 'little'),
                  int.from_bytes(data[4:8], 'little'), end_mark)


def _same_length(change):
    """A damage that overwrites bytes in place: the spoiled ranges are those it changed."""
    def damage(data, layout, rng):
        changed = bytearray(data)
        change(changed, layout, rng)
        return Damaged(bytes(changed), None, None, True)
    return damage


def _set_count(data, count):
    data[4:8] = count.to_bytes(4, 'little')


def count_too_low(data, layout, rng):
    _set_count(data, rng.randrange(0, max(layout.count, 1)))


def count_too_high(data, layout, rng):
    _set_count(data, layout.count + rng.randrange(1, 50))


def zeroed(start, end_of):
    def zero(data, layout, rng):
        end = min(end_of(layout), len(data))
        data[start:end] = bytes(end - start)
    return zero


def random_head(data, layout, rng):
    """Everything before the records replaced by random bytes, the version byte none of the
    family's, or the table would be judged as that member."""
    head = bytearray(rng.randbytes(layout.header_length))
    while head[0] in FAMILY_VERSIONS:
        head[0] = rng.randrange(256)
    data[0:layout.header_length] = head


def random_version(data, layout, rng):
    version = data[0]
    while version == data[0]:
        version = rng.randrange(256)
    data[0] = version


def end_mark_lost(byte):
    def lose(data, layout, rng):
        data[layout.end_mark] = byte
    return lose


def end_of_file_on_a_flag(data, layout, rng):
    """A 1A written on the deletion flag of a record inside the table, not its first."""
    record = rng.randrange(1, max(layout.count, 2))
    data[layout.header_length + record * layout.record_length] = 0x1A


def field_length_changed(data, layout, rng):
    """One descriptor's length byte moved by 1 to 3 either way (never to 0)."""
    fields = (layout.end_mark - 32) // 32
    if fields == 0:
        return
    at = 32 + 32 * rng.randrange(fields) + 16
    length = data[at]
    moved = length
    while moved == length or moved <= 0 or moved > 255:
        moved = length + rng.choice((-3, -2, -1, 1, 2, 3))
    data[at] = moved


def cut_mid_record(data, layout, rng):
    """The file cut inside a record past the first, zero bytes behind to the next block, as
    a crash leaves a file its size was given before its data."""
    record = rng.randrange(1, max(layout.count, 2))
    inside = rng.randrange(1, max(layout.record_length, 2))
    cut = bytearray(data[:layout.header_length + record * layout.record_length + inside])
    cut.extend(bytes(-len(cut) % BLOCK or BLOCK))
    start = layout.header_length + record * layout.record_length
    return Damaged(bytes(cut), [(start, len(data))], record, True)


def text_appended(data, layout, rng):
    line = 'Exported %04d-%02d-%02d by the night job; %d rows.\r\n' % (
        rng.randrange(1980, 2030), rng.randrange(1, 13), rng.randrange(1, 29), layout.count)
    return Damaged(bytes(data) + line.encode('ascii'), [], layout.count, True)


def line_ends_converted(data, layout, rng):
    """A 0D put before every 0A, as a transfer in text mode does. A 0A in the head moves
    every record alike, and a header rebuilt for where they now start reads them; one inside
    the records moves those behind it off their places, which no header repair gives back,
    and the table is never sound again."""
    converted = bytes(data).replace(b'\n', b'\r\n')
    spoiled = [(0, layout.header_length)] if b'\n' in data[:layout.header_length] else []
    inside = data.find(b'\n', layout.header_length)
    if inside >= 0:
        first = layout.header_length + (inside - layout.header_length) // layout.record_length \
            * layout.record_length
        spoiled.append((first, len(data)))
    return Damaged(converted, spoiled, layout.count, inside < 0)


# The damage kinds by name. Each takes the table's bytes, its layout and a seeded random
# source, and gives a Damaged.
DAMAGES = collections.OrderedDict([
    ('count too low', _same_length(count_too_low)),
    ('count too high', _same_length(count_too_high)),
    ('head zeroed through the end mark',
     _same_length(zeroed(0, lambda layout: layout.end_mark + 1))),
    ('first 512 bytes zeroed', _same_length(zeroed(0, lambda layout: BLOCK))),
    ('first 32 bytes zeroed', _same_length(zeroed(0, lambda layout: 32))),
    ('head random', _same_length(random_head)),
    ('version byte random', _same_length(random_version)),
    ('end mark 00', _same_length(end_mark_lost(0x00))),
    ('end mark 20', _same_length(end_mark_lost(0x20))),
    ('1A on a deletion flag', _same_length(end_of_file_on_a_flag)),
    ('cut mid-record, zeros behind', cut_mid_record),
    ('text appended', text_appended),
    ('a field length changed', _same_length(field_length_changed)),
    ('line ends converted', line_ends_converted),
])


def damage(kind, data, seed_name=''):
    """The table's bytes damaged by the kind named, its random source seeded by the kind and
    `seed_name` (the table's name), with the spoiled ranges and the kept count filled in."""
    layout = layout_of(data)
    rng = random.Random('%s|%s' % (kind, seed_name))
    damaged = DAMAGES[kind](bytes(data), layout, rng)
    spoiled = damaged.spoiled
    if spoiled is None:
        changed = [at for at in range(min(len(data), len(damaged.data)))
                   if data[at] != damaged.data[at]]
        spoiled = [(at, at + 1) for at in changed]
    kept = damaged.kept
    if kept is None:
        room = max(0, len(damaged.data) - layout.header_length) // max(layout.record_length, 1)
        kept = min(layout.count, room)
    return Damaged(damaged.data, spoiled, kept, damaged.mendable)


def spared_records(layout, spoiled, kept):
    """The indexes of the records below `kept` whose bytes, flag and all, no spoiled range
    touches."""
    spared = []
    for index in range(kept):
        start = layout.header_length + index * layout.record_length
        end = start + layout.record_length
        if not any(low < end and start < high for low, high in spoiled):
            spared.append(index)
    return spared


# What python3-dbfread reads of a table: the header's count, each record it reads as
# (deleted, values) with its values as trimmed text, in file order, and the place of each
# among the header's record places (None where it cannot be told); or the reader's error.
Rows = collections.namedtuple('Rows', 'count records places error')


def _text(value):
    if value is None:
        return ''
    if hasattr(value, 'isoformat'):
        return value.isoformat()
    return str(value).strip()


def _in_file_order(table, live, deleted):
    """The live and the deleted records, which python3-dbfread reads as two lists, merged
    back into file order by walking the deletion flags as it does (a blank: the next live
    one, an asterisk: the next deleted one, 1A or the end: no more, any other: skipped), with
    the place of each."""
    with open(table.filename, 'rb') as handle:
        data = handle.read()
    merged, places = [], []
    lists = {0x20: (False, iter(live)), 0x2A: (True, iter(deleted))}
    length = max(table.header.recordlen, 1)
    place = 0
    while len(merged) < len(live) + len(deleted):
        at = table.header.headerlen + place * length
        if at >= len(data) or data[at] == 0x1A:
            break
        if data[at] in lists:
            flag, records = lists[data[at]]
            merged.append((flag, next(records)))
            places.append(place)
        place += 1
    # Where the walk and the reader part ways (a record shorter than its fields), the rest
    # keep no place.
    for flag, records in lists.values():
        rest = [(flag, values) for values in records]
        merged += rest
        places += [None] * len(rest)
    return merged, places


def read_rows(path, encoding=None):
    """The table's rows as python3-dbfread reads them, in `encoding` where given."""
    try:
        table = dbfread.DBF(path, load=True, char_decode_errors='strict', encoding=encoding)
        live = [tuple(_text(v) for v in record.values()) for record in table.records]
        deleted = [tuple(_text(v) for v in record.values()) for record in table.deleted]
        records, places = _in_file_order(table, live, deleted)
        return Rows(table.header.numrecords, records, places, None)
    except Exception as error:  # any failure of the reader is the table's
        return Rows(None, [], [], '%s: %s' % (type(error).__name__, error))


def table_encoding(path):
    """The encoding python3-dbfread reads the undamaged table in."""
    return dbfread.DBF(path, load=False).encoding


def _reads_as(expected, got):
    """Whether the rows read, `got`, can be the expected ones: every spared one in its order,
    each of the others read as anything or not at all (its flag may be spoiled)."""
    # reachable[j]: the first j rows read are accounted for by the expected ones so far.
    reachable = [True] + [False] * len(got)
    for row, spared in expected:
        following = [False] * (len(got) + 1)
        for j, ok in enumerate(reachable):
            if not ok:
                continue
            if not spared:
                following[j] = True
            if j < len(got) and (not spared or got[j] == row):
                following[j + 1] = True
        reachable = following
    return reachable[len(got)]


def rows_read_right(original, after, spared, kept):
    """Why the rows read after a mend are not the original's where the damage spared them, or
    None where they are: `original` and `after` are read_rows results, `spared` the indexes of
    the spared records and `kept` the records a mended table holds."""
    if after.error:
        return 'python3-dbfread raises: ' + after.error
    if after.count != kept:
        return 'the header counts %s records, the file holds %d' % (after.count, kept)
    spared = set(spared)
    for deleted in (False, True):
        expected = [(values, place in spared)
                    for (flag, values), place in zip(original.records, original.places)
                    if flag == deleted and place is not None and place < kept]
        got = [values for flag, values in after.records if flag == deleted]
        if not _reads_as(expected, got):
            return '%s records read otherwise than written' % ('deleted' if deleted else 'live')
    return None


def _run(hdrmend, words, folder):
    result = subprocess.run([hdrmend if words[0] == 'hdrmend' else words[0], *words[1:]],
                            cwd=folder, capture_output=True, stdin=subprocess.DEVNULL,
                            timeout=60)
    return result.returncode, (result.stdout + result.stderr).decode('utf-8', 'replace')


def check_report(hdrmend, path):
    """Check's JSON report of the one table, or None where it gave none."""
    folder, name = os.path.split(os.path.abspath(path))
    status, out = _run(hdrmend, ['hdrmend', 'check', '--json', name], folder)
    try:
        return json.loads(out)['files'][0]
    except (ValueError, KeyError, IndexError, TypeError):
        return None


def offered_commands(report):
    """The commands a check report offers, in the order they are run."""
    if report is None:
        return []
    if report.get('repair_command'):
        return [report['repair_command']]
    return list(report.get('mend_commands') or [])


# A followed check: the first report, each command offered with its exit status and what it
# said, and the report after them.
Followed = collections.namedtuple('Followed', 'before commands after')


def follow(hdrmend, path):
    """Check the table, run every command check offers in the table's folder, in order, the
    word hdrmend meaning `hdrmend`, then check it again."""
    folder = os.path.dirname(os.path.abspath(path))
    before = check_report(hdrmend, path)
    commands = []
    for command in offered_commands(before):
        status, said = _run(hdrmend, shlex.split(command), folder)
        commands.append((command, status, ' | '.join(
            line.strip() for line in said.splitlines() if line.strip())))
    after = check_report(hdrmend, path) if commands else before
    return Followed(before, commands, after)


def verdict_text(report):
    if report is None:
        return 'no report'
    if report.get('sound'):
        return 'sound'
    return 'damaged [%s]' % ', '.join(p['code'] for p in report.get('problems', []))


# A judged case: whether check's last verdict is honest, whether every command it offered
# exited 0, and the reasons where either fails.
Judgement = collections.namedtuple('Judgement', 'honest commands_ok faults rows_right')


def judge(followed, original_rows, damaged, layout, rows_after):
    """The two rules over one followed case: `original_rows` and `rows_after` are read_rows of
    the undamaged and of the followed table, `damaged` the Damaged, `layout` the original's."""
    faults = []
    commands_ok = followed.before is not None and all(
        status == 0 for _, status, _ in followed.commands)
    if followed.before is None:
        faults.append('check gave no JSON report')
    for command, status, said in followed.commands:
        if status != 0:
            faults.append('%r exited %d: %s' % (command, status, said))
    spared = spared_records(layout, damaged.spoiled, damaged.kept)
    wrong = rows_read_right(original_rows, rows_after, spared, damaged.kept)
    sound = followed.after is not None and followed.after.get('sound') is True
    honest = True
    if followed.after is None:
        honest = False
        faults.append('check gave no JSON report after the commands')
    elif sound and not damaged.mendable:
        honest = False
        faults.append('called sound, though no header repair can mend this damage')
    elif sound and wrong:
        honest = False
        faults.append('called sound, but ' + wrong)
    return Judgement(honest, commands_ok, faults, wrong is None)
