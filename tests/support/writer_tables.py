"""Test support: tables of three writers people use today (python3-dbf, pyshp, and GDAL's
ogr2ogr from CSV), each in two mixes of fields with seeded values, for the tests that hold
check's verdicts and repairs against real tables."""

import csv
import datetime
import os
import random
import subprocess

import dbf
import shapefile

# Every table is given this last-update date (2026-12-22), so that no day of the run puts a
# 0A into its head and the line-end damage is the same in every run.
FIXED_DATE = bytes([126, 12, 22])

WORDS = ['Anderson', 'Baker', 'Castle', 'Dunmore', 'Ellis', 'Fairweather', "O'Brien", 'Li',
         'Smith & Sons', 'van der Berg', 'North 12', 'A long name, forty chars or nearly so']


def values(rng, kind, width=None, places=0):
    """One value of a column: text of at most `width` (of two lines now and then), an
    integer, a real of `places` decimals, a date or a logical."""
    if kind == 'text':
        return rng.choice(WORDS)[:width]
    if kind == 'lines':  # text, now and then of two lines
        return rng.choice(WORDS + ['Upper Street 4\nLeeds'])[:width]
    if kind == 'integer':
        return rng.randrange(-9999, 99999)
    if kind == 'real':
        return round(rng.uniform(-5000, 5000), places)
    if kind == 'date':
        return datetime.date(1950, 1, 1) + datetime.timedelta(days=rng.randrange(30000))
    if kind == 'logical':
        return rng.choice((True, False))
    raise ValueError(kind)


def rows_of(name, columns, count):
    rng = random.Random(name)
    return [[values(rng, kind, *shape) for kind, *shape in columns] for _ in range(count)]


def write_python3_dbf(path, name, mix, count):
    fields, columns, deleted = mix
    table = dbf.Table(path, fields, dbf_type='db3', codepage='cp437')
    with table:
        for row in rows_of(name, columns, count):
            table.append(tuple(row))
        for index, record in enumerate(table):
            if index in deleted:
                dbf.delete(record)


def write_pyshp(path, name, mix, count):
    fields, columns = mix
    writer = shapefile.Writer(path[:-len('.dbf')], shapeType=shapefile.NULL)
    for field in fields:
        writer.field(*field)
    for row in rows_of(name, columns, count):
        writer.null()
        writer.record(*row)
    writer.close()


def write_gdal(path, name, mix, count):
    types, columns = mix
    folder = os.path.dirname(path)
    source = os.path.join(folder, name + '.csv')
    with open(source, 'w', newline='') as handle:
        out = csv.writer(handle)
        out.writerow(['c%d' % index for index in range(len(columns))])
        for row in rows_of(name, columns, count):
            out.writerow([value.isoformat() if isinstance(value, datetime.date) else value
                          for value in row])
    # The column types, which ogr2ogr reads from the file of the same name with .csvt.
    with open(source + 't', 'w') as handle:
        handle.write(','.join('"%s"' % kind for kind in types) + '\n')
    subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', path, source], check=True,
                   capture_output=True, timeout=60)


# writer, mix name, how it writes, the mix (fields and columns as the writer takes them), the
# record count. Each mix has a field 10 bytes long, so that its descriptor holds a 0A and the
# line-end damage moves the records of every table; two have text of two lines, which it
# moves inside the records.
TABLES = [
    ('python3-dbf', 'mixed', write_python3_dbf,
     ('NAME C(20); QTY N(6,0); PRICE N(10,2); DAY D; OK L',
      [('text', 20), ('integer',), ('real', 2), ('date',), ('logical',)], {3, 17}), 37),
    ('python3-dbf', 'text and reals', write_python3_dbf,
     ('CODE C(10); NOTE C(60); AMOUNT N(12,4); SEEN D',
      [('text', 10), ('lines', 60), ('real', 4), ('date',)], set()), 52),
    ('pyshp', 'mixed', write_pyshp,
     ([('NAME', 'C', 18), ('QTY', 'N', 10, 0), ('PRICE', 'N', 11, 3), ('DAY', 'D'),
       ('FLAG', 'L')],
      [('text', 18), ('integer',), ('real', 3), ('date',), ('logical',)]), 24),
    ('pyshp', 'text and reals', write_pyshp,
     ([('CODE', 'C', 10), ('TITLE', 'C', 40), ('RATE', 'N', 16, 6)],
      [('text', 10), ('lines', 40), ('real', 6)]), 60),
    ('ogr2ogr', 'string integer real date', write_gdal,
     (['String(10)', 'Integer(6)', 'Real(24.15)', 'Date'],
      [('text', 10), ('integer',), ('real', 5), ('date',)]), 45),
    ('ogr2ogr', 'integer strings reals', write_gdal,
     (['Integer(10)', 'String(50)', 'Real(24.15)', 'Real(24.15)'],
      [('integer',), ('text', 50), ('real', 6), ('real', 2)]), 20),
]
