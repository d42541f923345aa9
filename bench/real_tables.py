#!/usr/bin/python3
"""Check and its offered commands over the real .dbf files Debian's packages ship.

Downloads the packages named (those that exist) with `apt-get download` into a cache folder
outside the tree, unpacks each with `dpkg-deb -x` (nothing is installed), and finds every
.dbf file in them, whatever the case of its name. Each is copied alone into a scratch
folder; those python3-dbfread reads there, the header's count that of the records it reads,
are the sound ones (a table with memo fields has no memo file beside it and is left out).
Then:
- (a) `hdrmend check --json` on each sound table: how many it calls damaged, by problem code;
- (b) each sound table of two records or more damaged in each way of
  tests/interop/follow_check.py and check followed through the commands it offers: the share
  of the spared rows read back exactly (the mean over the tables, for each damage), the cases
  check then calls sound though python3-dbfread reads them wrong (or raises), and the
  offered commands that fail.

Usage: /usr/bin/python3 bench/real_tables.py [--hdrmend build/hdrmend] [--cache DIR]
       [--max-bytes 4000000] [--show CASES] [PACKAGE ...]
The cache defaults to $HDRMEND_REAL_TABLES, else ~/.cache/hdrmend-real-tables.
"""

import argparse
import codecs
import collections
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'interop'))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))
import follow_check  # noqa: E402
from dbf_tables import read_bytes, write_bytes  # noqa: E402

# Packages that ship shapefiles or other dBASE tables as data, examples or test files.
PACKAGES = [
    'python3-libpysal', 'r-cran-spdata', 'r-cran-maptools', 'python3-mapnik', 'r-cran-sf',
    'r-cran-spdep', 'python3-geopandas', 'python3-shapely', 'qgis-providers', 'libgdal-grass',
    'r-cran-rgdal', 'r-cran-terra', 'r-cran-spatialreg', 'golang-github-jonas-p-go-shp-dev',
    'libgeo-shapelib-perl', 'php-phpmyadmin-shapefile', 'shapelib', 'r-cran-maps',
]


def unpacked(package, cache):
    """The folder the package is unpacked in, downloading and unpacking it where the cache
    lacks it; None where Debian has no such package."""
    target = os.path.join(cache, 'unpacked', package)
    if os.path.isdir(target):
        return target
    if subprocess.run(['apt-cache', 'show', package], capture_output=True).returncode != 0:
        return None
    debs = os.path.join(cache, 'debs')
    os.makedirs(debs, exist_ok=True)
    if not any(name.startswith(package + '_') for name in os.listdir(debs)):
        result = subprocess.run(['apt-get', 'download', package], cwd=debs, capture_output=True)
        if result.returncode != 0:
            print('%s: apt-get download failed: %s' % (package, result.stderr.decode().strip()),
                  file=sys.stderr)
            return None
    deb = sorted(name for name in os.listdir(debs) if name.startswith(package + '_'))[-1]
    partial = target + '.partial'
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(partial)
    subprocess.run(['dpkg-deb', '-x', os.path.join(debs, deb), partial], check=True)
    os.rename(partial, target)
    return target


def dbf_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, name) for name in names if name.lower().endswith('.dbf')]
    return sorted(found)


def cpg_encoding(path):
    """The encoding the shapefile's .cpg beside the table names, where there is one that
    Python knows."""
    for cpg in (path[:-4] + '.cpg', path[:-4] + '.CPG'):
        if os.path.exists(cpg):
            name = read_bytes(cpg).decode('ascii', 'replace').strip()
            name = {'UTF-8': 'utf-8', '1252': 'cp1252', 'ANSI 1252': 'cp1252'}.get(name, name)
            try:
                return codecs.lookup(name).name
            except LookupError:
                return None
    return None


def alone(data, scratch):
    """The table's bytes as T.DBF alone in a fresh folder under `scratch`."""
    folder = tempfile.mkdtemp(dir=scratch)
    path = os.path.join(folder, 'T.DBF')
    write_bytes(path, data)
    return path


def matched(original, after, spared):
    """How many of the spared records read back with their values and deletion state."""
    left = collections.Counter(after.records)
    by_place = dict(zip(original.places, original.records))
    count = 0
    for place in spared:
        if place in by_place and left[by_place[place]] > 0:
            left[by_place[place]] -= 1
            count += 1
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('packages', nargs='*', default=PACKAGES)
    parser.add_argument('--hdrmend', default=os.path.join(HERE, '..', 'build', 'hdrmend'))
    parser.add_argument('--cache', default=os.environ.get(
        'HDRMEND_REAL_TABLES', os.path.expanduser('~/.cache/hdrmend-real-tables')))
    parser.add_argument('--max-bytes', type=int, default=4_000_000,
                        help='tables larger than this are left out of the damage runs')
    parser.add_argument('--show', type=int, default=0, help='print this many failing cases')
    args = parser.parse_args()
    hdrmend = os.path.abspath(args.hdrmend)

    tables = []  # (shown name, bytes, the encoding its .cpg names or None)
    for package in args.packages:
        folder = unpacked(package, args.cache)
        if folder is None:
            print('%s: no such package, skipped' % package)
            continue
        files = dbf_files(folder)
        print('%s: %d .dbf files' % (package, len(files)))
        tables += [('%s:%s' % (package, os.path.relpath(path, folder)), read_bytes(path),
                    cpg_encoding(path)) for path in files]
    # The same table shipped by two packages counts once.
    unique = collections.OrderedDict()
    for name, data, encoding in tables:
        unique.setdefault(data, (name, encoding))

    scratch = tempfile.mkdtemp(prefix='hdrmend-real-tables-')
    try:
        sound, unread = [], collections.Counter()
        for data, (name, encoding) in unique.items():
            path = alone(data, scratch)
            # The code page its .cpg names, where the header's byte 29 names none that
            # python3-dbfread reads it in.
            encoding = encoding or follow_check.table_encoding(path)
            rows = follow_check.read_rows(path, encoding)
            if rows.error:
                unread[rows.error.split(':')[0]] += 1
            elif rows.count != len(rows.records):
                unread['count differs from the records read'] += 1
            else:
                sound.append((name, data, rows, encoding))
        print('\n%d .dbf files, %d distinct; %d read whole by python3-dbfread alone'
              % (len(tables), len(unique), len(sound)))
        for reason, count in unread.most_common():
            print('  left out: %d (%s)' % (count, reason))

        # (a) The sound tables as check judges them.
        damaged_codes, called_damaged = collections.Counter(), []
        for name, data, _, _ in sound:
            report = follow_check.check_report(hdrmend, alone(data, scratch))
            if report is None or not report.get('sound'):
                called_damaged.append((name, follow_check.verdict_text(report)))
                for problem in (report or {}).get('problems', [{'code': 'no report'}]):
                    damaged_codes[problem['code']] += 1
        print('\n(a) sound tables check calls damaged: %d of %d'
              % (len(called_damaged), len(sound)))
        for code, count in damaged_codes.most_common():
            print('  %-28s %d' % (code, count))
        for name, verdict in called_damaged[:args.show]:
            print('    %s: %s' % (name, verdict))

        # (b) Each damage followed through check's commands.
        runs = [(name, data, rows, encoding) for name, data, rows, encoding in sound
                if rows.count >= 2 and len(data) <= args.max_bytes
                and follow_check.layout_of(data).end_mark > 32]
        print('\n(b) %d tables of 2 records or more, a field or more and at most %d bytes, '
              '%d damages each'
              % (len(runs), args.max_bytes, len(follow_check.DAMAGES)))
        print('  %-34s %8s %8s %10s %8s' % ('damage', 'rows', 'sound', 'sound but', 'failed'))
        print('  %-34s %8s %8s %10s %8s' % ('', 'back', 'after', 'wrong', 'commands'))
        totals = collections.Counter()
        shares_all, shown = [], []
        for kind in follow_check.DAMAGES:
            shares, counts = [], collections.Counter()
            for name, data, rows, encoding in runs:
                layout = follow_check.layout_of(data)
                damaged = follow_check.damage(kind, data, name)
                path = alone(damaged.data, scratch)
                followed = follow_check.follow(hdrmend, path)
                after = follow_check.read_rows(path, encoding)
                judgement = follow_check.judge(followed, rows, damaged, layout, after)
                spared = follow_check.spared_records(layout, damaged.spoiled, damaged.kept)
                if spared:
                    shares.append(matched(rows, after, spared) / len(spared))
                sound_after = followed.after is not None and followed.after.get('sound')
                counts['sound'] += bool(sound_after)
                counts['dishonest'] += not judgement.honest
                counts['failed'] += sum(status != 0 for _, status, _ in followed.commands)
                counts['commands'] += len(followed.commands)
                if not (judgement.honest and judgement.commands_ok):
                    shown.append('%s: %s: %s' % (name, kind, '; '.join(judgement.faults)))
            mean = sum(shares) / len(shares) if shares else float('nan')
            shares_all += shares
            totals.update(counts)
            print('  %-34s %7.1f%% %8d %10d %4d of %d' % (
                kind, 100 * mean, counts['sound'], counts['dishonest'], counts['failed'],
                counts['commands']))
        print('  %-34s %7.1f%% %8d %10d %4d of %d' % (
            'all', 100 * sum(shares_all) / max(len(shares_all), 1), totals['sound'],
            totals['dishonest'], totals['failed'], totals['commands']))
        for line in shown[:args.show]:
            print('    ' + line)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
