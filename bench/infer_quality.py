#!/usr/bin/python3
"""How well a table whose head is lost is mended by what `hdrmend check` offers.

Three corpora of sound tables:
- real: the .dbf files Debian's packages ship (bench/real_tables.py fetches them with
  `apt-get download` into a cache and unpacks them with `dpkg-deb -x`; nothing is installed),
  those python3-dbfread reads alone and check calls sound;
- writers: tables made here by python3-dbf, pyshp and GDAL's ogr2ogr from CSV, of 1 to 300
  fields, records of 2 to 4,000 bytes and 1 to 100,000 records, in styles such as
  right-aligned text, all-blank columns, codes of digits in text fields, numbers with
  negatives, decimals and `*` nulls, F fields, dates with `00000000` nulls, logicals, and
  memo fields with their memo file;
- own: the project's older seeded corpus (C, N, D, L and rising memo block numbers with no
  memo file).
Each table is damaged three ways (the head zeroed through its end mark; the first 512 bytes
zeroed; the head replaced by random bytes), check is run on the damaged copy and every
command it offers is run in order, then check judges it again and python3-dbfread reads it
back (tests/interop/follow_check.py does the damage and the following).

Printed per corpus and per damage, for tables of 20 records or more:
- rows: the share of the records the damage spared that read back exactly as text, the mean
  over the tables;
- structure: the share of the tables whose mended header has every field's type, length and
  decimals those of the original (F counts as N: a dBASE III template holds no F, and no
  byte tells them apart; for the same reason a whole number read as "-5.0" counts as "-5");
- sure right: of the fields check's report marks sure, those whose place, type, length and
  decimals are the original's;
- no offer: the tables for which check offered no command;
and over all the damaged copies of the corpus: "sound but wrong" (check calls the table sound
after its commands, yet python3-dbfread reads a spared record otherwise or raises) and the
offered commands that failed. Then the slowest template inference and the bytes it read of
the largest table, and of a sparse 1 GiB table and a 4 MiB one (build/bench/infer_tool).

Usage: /usr/bin/python3 bench/infer_quality.py [--corpus real,writers,own] [--tables 60]
       [--seed 1] [--hdrmend build/hdrmend] [--cache DIR] [--show N] [--keep DIR]
"""

import argparse
import collections
import csv
import datetime
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import dbf
import shapefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'interop'))
sys.path.insert(0, HERE)
import follow_check  # noqa: E402
import real_tables  # noqa: E402

DAMAGES = ['head zeroed through the end mark', 'first 512 bytes zeroed', 'head random']
REAL_PACKAGES = real_tables.PACKAGES + ['python3-mapscript', 'r-cran-gstat']

FIRST = ["Anna", "Bruno", "Carla", "Dieter", "Eva", "Frank", "Greta", "Hans", "Ines", "Jonas",
         "Karin", "Lukas", "Maria", "Nils", "Olga", "Paul", "Rosa", "Stefan", "Tanja", "Uwe",
         "Vera", "Walter", "Yvonne", "Zoe", "Mary Ann", "Jean Paul"]
LAST = ["Meier", "Schmidt", "O'Brien", "Nguyen", "Rossi", "Dubois", "Kowalski", "Jensen",
        "Garcia", "Smith", "Van der Berg", "Fischer", "Wagner", "Becker", "Hoffmann", "Lee"]
TOWNS = ["Berlin", "Hamburg", "New York", "Paris", "Lyon", "Rome", "Oslo", "Bergen", "Leeds",
         "Porto", "Graz", "Basel", "San Diego", "Los Angeles", "Bonn", "Kiel", "Turku", "Gent"]
WORDS = ["paid", "open", "late", "sent", "call back", "ok", "see notes", "returned", "new",
         "closed", "on hold", "invoice", "order"]


# --- The project's own seeded corpus -------------------------------------------------------

def text_value(kind, rng, width):
    if kind == "name":
        value = rng.choice(FIRST) + " " + rng.choice(LAST)
    elif kind == "last":
        value = rng.choice(LAST)
    elif kind == "town":
        value = rng.choice(TOWNS)
    elif kind == "code":
        letters = "ABCDEFGHJKLMNPRSTUVWXYZ"
        value = "".join(rng.choice(letters) for _ in range(2)) + str(rng.randrange(100, 99999))
    elif kind == "zip":
        value = "%05d" % rng.randrange(1000, 99999)
    else:
        value = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4)))
    return value[:width]


def own_schema(rng):
    fields = []
    for _ in range(rng.randrange(1, 13)):
        kind = rng.choices("CNDLM", weights=[40, 27, 14, 10, 9])[0]
        if kind == "C":
            width = rng.choice([rng.randrange(1, 61), rng.randrange(5, 31)])
            sub = rng.choice(["name", "last", "town", "code", "zip", "words"])
            fields.append(("C", width, 0, sub))
        elif kind == "N":
            width = rng.randrange(1, 20)
            decimals = 0 if width < 3 or rng.random() < 0.5 else rng.randrange(1, min(width - 1, 6))
            fields.append(("N", width, decimals, None))
        elif kind == "D":
            fields.append(("D", 8, 0, None))
        elif kind == "L":
            fields.append(("L", 1, 0, None))
        else:
            fields.append(("M", 10, 0, None))
    return fields


def number_text(rng, width, decimals):
    whole_room = width - (decimals + 1 if decimals else 0)
    negative = rng.random() < 0.1 and whole_room >= 2
    digits = rng.randrange(1, max(2, min(whole_room - negative, 9) + 1))
    digits = min(digits, whole_room - negative)
    value = rng.randrange(0, 10 ** digits) + rng.random()
    text = "%.*f" % (decimals, value if not negative else -value)
    if len(text) > width:
        text = "%.*f" % (decimals, 0)
    return text


def own_table(rng, folder, records):
    """A table of the own corpus, memo block numbers with no memo file beside them."""
    schema = own_schema(rng)
    style_34 = rng.random() < 0.5
    empty_share = rng.choice([0.0, 0.05, 0.3])
    memo_block = [rng.randrange(1, 50)] * len(schema)
    rows = []
    for _ in range(records):
        row = bytearray(b"*" if rng.random() < 0.03 else b" ")
        for index, (kind, width, decimals, sub) in enumerate(schema):
            empty = rng.random() < empty_share
            if kind == "C":
                value = "" if empty else text_value(sub, rng, width)
                row += value.ljust(width).encode("latin-1")
            elif kind == "N":
                row += (" " * width if empty else number_text(rng, width, decimals)
                        .rjust(width)).encode()
            elif kind == "D":
                day = datetime.date(1940, 1, 1) + datetime.timedelta(days=rng.randrange(31000))
                row += (b" " * 8) if empty else day.strftime("%Y%m%d").encode()
            elif kind == "L":
                row += b" " if empty else rng.choice(b"TFTFYN?").to_bytes(1, "little")
            else:
                if empty:
                    row += b" " * 10
                else:
                    row += ("%10d" % memo_block[index]).encode()
                    memo_block[index] += rng.randrange(1, 4)
        rows.append(bytes(row))
    n = len(schema)
    header_length = 32 * n + (34 if style_34 else 33)
    record_length = 1 + sum(width for _, width, _, _ in schema)
    # Version 03: the memo columns are read as numbers, as a reader without the memo file would.
    head = bytearray(struct.pack("<BBBBIHH20x", 0x03, 126, 12, 22, records, header_length,
                                 record_length))
    for index, (kind, width, decimals, _) in enumerate(schema):
        kind = "N" if kind == "M" else kind
        head += struct.pack("<11sc4xBB14x", ("F%d" % (index + 1)).encode(), kind.encode(),
                            width, decimals)
    head += b"\r" + (b"\0" if style_34 else b"")
    path = os.path.join(folder, "T.DBF")
    with open(path, "wb") as out:
        out.write(head + b"".join(rows) + b"\x1a")
    return path


# --- Tables of three writers ----------------------------------------------------------------

def record_count(rng):
    return rng.choice([rng.randrange(1, 20), rng.randrange(20, 300), rng.randrange(20, 300),
                       rng.randrange(300, 3000), int(10 ** rng.uniform(3.5, 5))])


def writer_schema(rng, writer):
    """Fields as (kind, width, decimals, style); kinds C N F D L M, M only for python3-dbf."""
    count = rng.choice([rng.randrange(1, 6), rng.randrange(2, 16), rng.randrange(2, 16),
                        rng.randrange(16, 60), rng.randrange(100, 301)])
    kinds = "CCCNNNFDLM" if writer == "dbf" else "CCCNNNFDL"
    if writer == "gdal":
        kinds = "CCCNNNNDD"
    fields = []
    for _ in range(count):
        kind = rng.choice(kinds)
        if kind == "F" and writer == "dbf":
            kind = "N"
        if kind == "C":
            width = rng.choice([rng.randrange(1, 12), rng.randrange(5, 40), rng.randrange(40, 254)])
            style = rng.choice(["name", "town", "code", "digits", "words", "right", "blank",
                                "upper"])
            fields.append(("C", width, 0, style))
        elif kind in "NF":
            width = rng.randrange(1, 20)
            decimals = 0 if width < 3 or rng.random() < 0.5 else rng.randrange(1, min(width - 1, 8))
            style = rng.choice(["plain", "negative", "null", "id", "blank", "small"])
            fields.append((kind, width, decimals, style))
        elif kind == "D":
            fields.append(("D", 8, 0, rng.choice(["plain", "null"])))
        elif kind == "L":
            fields.append(("L", 1, 0, rng.choice(["plain", "null"])))
        else:
            fields.append(("M", 10, 0, "memo"))
    # Keep the record within 4,000 bytes, dropping wide text where it is longer.
    while 1 + sum(width for _, width, _, _ in fields) > 4000:
        widest = max(range(len(fields)), key=lambda k: fields[k][1])
        fields[widest] = ("C", max(1, fields[widest][1] // 3), 0, fields[widest][3])
    return fields


def writer_value(rng, field, row, empty_share):
    """A field's value for record `row`, as a Python value (None for a null)."""
    kind, width, decimals, style = field
    if style == "blank":
        return None
    empty = rng.random() < empty_share
    if kind == "C":
        if style == "digits":
            value = "%0*d" % (min(width, 6), rng.randrange(10 ** min(width, 6)))
        elif style == "right":
            value = text_value(rng.choice(["name", "town", "last"]), rng, width).rjust(width)
        elif style == "upper":
            value = text_value("town", rng, width).upper()
        else:
            value = text_value({"name": "name", "town": "town", "code": "code",
                                "words": "words"}[style], rng, width)
        return None if empty else value[:width]
    if kind in "NF":
        if empty or (style == "null" and rng.random() < 0.3):
            return None
        whole_room = width - (decimals + 1 if decimals else 0)
        if style == "id":
            top = 10 ** min(whole_room, 9) - 1
            return min(top, row + 1) if not decimals else float(min(top, row + 1))
        if style == "small":
            value = rng.randrange(0, 10)
        else:
            value = rng.randrange(0, 10 ** max(1, min(whole_room - 1, 8)))
        if style == "negative" and whole_room >= 2 and rng.random() < 0.4:
            value = -value
        if decimals:
            value = value + rng.random() * (1 if value >= 0 else -1)
            if len("%.*f" % (decimals, value)) > width:
                value = 0.0
            return round(value, decimals)
        if len(str(value)) > width:
            value = 0
        return value
    if kind == "D":
        if empty or (style == "null" and rng.random() < 0.3):
            return None
        return datetime.date(1940, 1, 1) + datetime.timedelta(days=rng.randrange(31000))
    if kind == "L":
        if empty or (style == "null" and rng.random() < 0.3):
            return None
        return rng.random() < 0.5
    return None if empty else " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 30)))


def rows_for(rng, schema, records):
    empty_share = rng.choice([0.0, 0.0, 0.05, 0.3])
    return [[writer_value(rng, field, row, empty_share) for field in schema]
            for row in range(records)]


def dbf_table(rng, folder, schema, rows):
    specs = []
    for index, (kind, width, decimals, _) in enumerate(schema):
        name = "F%d" % (index + 1)
        if kind == "C":
            specs.append("%s C(%d)" % (name, width))
        elif kind == "N":
            specs.append("%s N(%d,%d)" % (name, width, decimals))
        else:
            specs.append("%s %s" % (name, kind))
    path = os.path.join(folder, "T.dbf")
    table = dbf.Table(path, "; ".join(specs), dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for row in rows:
        values = []
        for (kind, width, decimals, _), value in zip(schema, rows_for_dbf(schema, row)):
            values.append(value)
        table.append(tuple(values))
    table.close()
    return path


def rows_for_dbf(schema, row):
    values = []
    for (kind, _, _, _), value in zip(schema, row):
        if value is None:
            value = {"C": "", "M": "", "N": None, "D": None, "L": None}[kind]
        values.append(value)
    return values


def pyshp_table(rng, folder, schema, rows):
    path = os.path.join(folder, "T")
    with shapefile.Writer(path, shapeType=shapefile.NULL) as writer:
        for index, (kind, width, decimals, _) in enumerate(schema):
            writer.field("F%d" % (index + 1), kind, size=width, decimal=decimals)
        for row in rows:
            writer.null()
            writer.record(*row)
    for extension in (".shp", ".shx"):
        os.remove(path + extension)
    return path + ".dbf"


def gdal_table(rng, folder, schema, rows):
    source = os.path.join(folder, "source.csv")
    with open(source, "w", newline="", encoding="latin-1", errors="replace") as out:
        writer = csv.writer(out)
        writer.writerow(["F%d" % (index + 1) for index in range(len(schema))])
        for row in rows:
            writer.writerow(["" if value is None else
                             value.isoformat() if hasattr(value, "isoformat") else
                             ("%.*f" % (field[2], value) if isinstance(value, float) else value)
                             for field, value in zip(schema, row)])
    types = []
    for kind, width, decimals, _ in schema:
        if kind == "C":
            types.append("String(%d)" % width)
        elif kind == "D":
            types.append("Date")
        elif decimals:
            types.append("Real(%d.%d)" % (width, decimals))
        else:
            types.append("Integer(%d)" % width)
    with open(source + "t", "w") as out:
        out.write(",".join(types) + "\n")
    target = os.path.join(folder, "out")
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=", target, source],
                   check=True, capture_output=True)
    path = os.path.join(folder, "T.dbf")
    os.replace(os.path.join(target, "source.dbf"), path)
    shutil.rmtree(target)
    os.remove(source)
    os.remove(source + "t")
    return path


WRITERS = {"dbf": dbf_table, "pyshp": pyshp_table, "gdal": gdal_table}


# --- Measuring ------------------------------------------------------------------------------

def fields_of_header(data):
    """(type, length, decimals, offset) of each descriptor of a sound table, F as N."""
    fields, offset = [], 1
    at = 32
    while at + 32 <= len(data) and data[at] != 0x0D:
        kind = chr(data[at + 11])
        kind = "N" if kind == "F" else kind
        fields.append((kind, data[at + 16], data[at + 17] if kind == "N" else 0, offset))
        offset += data[at + 16]
        at += 32
    return fields


def parse_field(text):
    """'FIELD2 N(9,6)' as (type, length, decimals)."""
    _, kind = text.rsplit(" ", 1)
    if kind.startswith("C("):
        return ("C", int(kind[2:-1]), 0)
    if kind.startswith("N(") or kind.startswith("F("):
        width, _, decimals = kind[2:-1].partition(",")
        return ("N", int(width), int(decimals or 0))
    return (kind, {"D": 8, "L": 1, "M": 10}.get(kind, 0), 0)


class Tally:
    def __init__(self):
        self.shares = []
        self.tables = 0
        self.structure = 0
        self.sure = 0
        self.sure_right = 0
        self.no_offer = 0
        self.cases = 0
        self.dishonest = 0
        self.commands = 0
        self.failed = 0

    def add(self, other):
        for key, value in vars(other).items():
            setattr(self, key, getattr(self, key) + value)

    def line(self, label):
        mean = 100 * sum(self.shares) / len(self.shares) if self.shares else float("nan")
        return "  %-34s %6d %7.1f%% %9.1f%% %6d/%-6d %6.1f%% %8d %9d of %-5d %6d of %d" % (
            label, self.tables, mean, 100 * self.structure / max(self.tables, 1),
            self.sure_right, self.sure, 100 * self.sure_right / max(self.sure, 1),
            self.no_offer, self.dishonest, self.cases, self.failed, self.commands)


HEADING = ("  %-34s %6s %8s %10s %13s %7s %8s %15s %s" % (
    "damage", "tables", "rows", "structure", "sure right", "", "no offer", "sound but wrong",
    "failed commands"))


def alone(data, scratch, memo=None):
    folder = tempfile.mkdtemp(dir=scratch)
    path = os.path.join(folder, "T.DBF")
    with open(path, "wb") as out:
        out.write(data)
    if memo is not None:
        with open(os.path.join(folder, "T.DBT"), "wb") as out:
            out.write(memo)
    return path


Judgement = collections.namedtuple("Judgement", "honest faults")

WHOLE_FLOAT = re.compile(r"^-?[0-9]+\.0$")


def read_rows(path, encoding):
    """The rows as python3-dbfread reads them, a whole number read as a float ("-5.0", as an
    F field of no decimals reads) written as the same number read as an integer ("-5", as an
    N field reads): no byte tells F from N, and a dBASE III template holds no F."""
    rows = follow_check.read_rows(path, encoding)
    records = [(flag, tuple(value[:-2] if WHOLE_FLOAT.match(value) else value
                            for value in values)) for flag, values in rows.records]
    return rows._replace(records=records)


def judged(followed, original, damaged, after, spared):
    """Whether check's last verdict is honest: sound only where python3-dbfread reads every
    spared record in its place as it read the undamaged table, and the header counts the
    records kept. The damages here move no record, so each is judged in its place (the
    general judge of follow_check weighs records that may be missing, at a quadratic cost)."""
    faults = ["%r exited %d: %s" % (command, status, said)
              for command, status, said in followed.commands if status != 0]
    sound = followed.after is not None and followed.after.get("sound") is True
    wrong = None
    if after.error:
        wrong = "python3-dbfread raises: " + after.error
    elif after.count != damaged.kept:
        wrong = "the header counts %s records, the file holds %d" % (after.count, damaged.kept)
    else:
        read = dict(zip(after.places, after.records))
        by_place = dict(zip(original.places, original.records))
        for place in spared:
            if place in by_place and read.get(place) != by_place[place]:
                wrong = "record %d reads otherwise than written" % (place + 1)
                break
    if sound and wrong:
        faults.append("called sound, but " + wrong)
    return Judgement(not (sound and wrong), faults)


def measure(name, data, memo, encoding, rows, scratch, tallies, args, shown, slowest):
    layout = follow_check.layout_of(data)
    original = fields_of_header(data)
    for kind in DAMAGES:
        tally = tallies[kind]
        damaged = follow_check.damage(kind, data, name)
        path = alone(damaged.data, scratch, memo)
        if os.path.exists(args.tool):
            # The faster of two runs, so that another process's burst weighs less.
            took = []
            for _ in range(2):
                started = time.perf_counter()
                subprocess.run([args.tool, path], capture_output=True)
                took.append(time.perf_counter() - started)
            slowest.append((min(took), name, len(damaged.data)))
        followed = follow_check.follow(args.hdrmend, path)
        after = read_rows(path, encoding)
        spared = follow_check.spared_records(layout, damaged.spoiled, damaged.kept)
        judgement = judged(followed, rows, damaged, after, spared)
        tally.cases += 1
        tally.dishonest += not judgement.honest
        tally.commands += len(followed.commands)
        tally.failed += sum(status != 0 for _, status, _ in followed.commands)
        if rows.count < 20:
            continue
        tally.tables += 1
        share = None
        if spared:
            share = real_tables.matched(rows, after, spared) / len(spared)
            tally.shares.append(share)
        with open(path, "rb") as mended:
            mended_fields = fields_of_header(mended.read())
        exact = [f[:3] for f in mended_fields] == [f[:3] for f in original]
        tally.structure += exact
        before = followed.before or {}
        if not followed.commands:
            tally.no_offer += 1
        told = before.get("inferred_fields") or []
        offset, wrong_sure = 1, 0
        by_offset = {f[3]: f[:3] for f in original}
        for field in told:
            facts = parse_field(field["field"])
            if field.get("sure"):
                tally.sure += 1
                right = by_offset.get(offset) == facts
                tally.sure_right += right
                wrong_sure += not right
            offset += facts[1]
        if (share is not None and share < 1) or not judgement.honest or wrong_sure \
                or (told and not exact):
            shown.append((name, kind, share, judgement, original, told, followed))
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                safe = name.replace("/", "_").replace(":", "_")
                shutil.copy(alone(damaged.data, scratch, memo),
                            os.path.join(args.keep, "%s-%s.dbf" % (safe, kind.split()[1])))


def doubt(why):
    """A letter for why a field is unsure: d digits abut at a boundary, b a boundary in
    blanks, 0 all blank, t text cut, m a length moved."""
    for words, letter in (("digits abut", "d"), ("boundary", "b"), ("start with a blank", "t"),
                          ("moved", "m"), ("blank", "0")):
        if words in why:
            return letter
    return ""


def field_list(fields):
    return "; ".join("%s(%d,%d)" % f[:3] if f[0] == "N" else
                     "%s(%d)" % f[:2] if f[0] == "C" else f[0] for f in fields)


def real_corpus(args):
    tables = []
    for package in REAL_PACKAGES:
        folder = real_tables.unpacked(package, args.cache)
        if folder is None:
            continue
        for path in real_tables.dbf_files(folder):
            with open(path, "rb") as source:
                tables.append(("%s:%s" % (package, os.path.relpath(path, folder)), source.read(),
                               real_tables.cpg_encoding(path)))
    unique = collections.OrderedDict()
    for name, data, encoding in tables:
        unique.setdefault(data, (name, encoding))
    for data, (name, encoding) in unique.items():
        if len(data) > args.max_bytes:
            continue
        yield name, data, None, encoding


def writer_corpus(args, scratch):
    rng = random.Random(args.seed)
    for number in range(args.tables * len(WRITERS)):
        writer = list(WRITERS)[number % len(WRITERS)]
        schema = writer_schema(rng, writer)
        length = 1 + sum(width for _, width, _, _ in schema)
        records = min(record_count(rng), max(1, args.max_bytes // length))
        folder = tempfile.mkdtemp(dir=scratch)
        try:
            path = WRITERS[writer](rng, folder, schema, rows_for(rng, schema, records))
        except Exception as error:  # a schema the writer refuses is left out
            print("  %s table %d: the writer refused it (%s)" % (writer, number, error))
            continue
        with open(path, "rb") as source:
            data = source.read()
        memo = None
        for memo_name in (path[:-4] + ".dbt", path[:-4] + ".DBT"):
            if os.path.exists(memo_name):
                with open(memo_name, "rb") as source:
                    memo = source.read()
        yield "%s-%d" % (writer, number), data, memo, None


def own_corpus(args, scratch):
    rng = random.Random(args.seed)
    for number in range(args.tables):
        records = rng.choice([rng.randrange(5, 20), rng.randrange(20, 500),
                              rng.randrange(20, 500), rng.randrange(500, 10001)])
        folder = tempfile.mkdtemp(dir=scratch)
        path = own_table(rng, folder, records)
        with open(path, "rb") as source:
            yield "own-%d" % number, source.read(), None, "latin-1"


def sound(name, data, memo, encoding, scratch, hdrmend):
    """The table's rows where python3-dbfread reads it whole alone and check calls it sound."""
    path = alone(data, scratch, memo)
    encoding = encoding or follow_check.table_encoding(path)
    rows = read_rows(path, encoding)
    if rows.error or rows.count != len(rows.records):
        return None, encoding
    if follow_check.layout_of(data).end_mark <= 32:
        return None, encoding
    report = follow_check.check_report(hdrmend, path)
    if report is None or not report.get("sound"):
        return None, encoding
    return rows, encoding


def sparse_table(path, total_bytes):
    """A table of about `total_bytes` whose head is zeroed and whose middle is a hole."""
    rng = random.Random(7)
    record = lambda k: (" %-20s%10.2f%s%s" % (
        rng.choice(FIRST), k * 0.25, "2024%02d%02d" % (1 + k % 12, 1 + k % 28),
        "TF"[k % 2])).encode()
    length = len(record(0))
    start = 32 * 4 + 33
    count = (total_bytes - start - 1) // length
    with open(path, "wb") as out:
        out.write(b"\0" * start)
        near = min(count, (4 << 20) // length + 1)
        out.write(b"".join(record(k) for k in range(near)))
        if count > 2 * near:
            out.seek(start + (count - near) * length)
            out.write(b"".join(record(k) for k in range(count - near, count)))
        out.seek(start + count * length)
        out.write(b"\x1a")


def cost_lines(args, scratch):
    tool = args.tool
    if not os.path.exists(tool):
        print("(build/bench/infer_tool is not built: cmake --build build --target infer_tool)")
        return
    for total in (1 << 30, 4 << 20):
        path = os.path.join(scratch, "sparse.dbf")
        sparse_table(path, total)
        started = time.perf_counter()
        out = subprocess.run([tool, path], capture_output=True, text=True).stdout
        took = time.perf_counter() - started
        facts = dict(line.partition(" ")[::2] for line in out.splitlines())
        print("table of %10d bytes: inference read %d bytes in %.3f s (%s)" % (
            os.path.getsize(path), int(facts.get("bytes_read", 0)), took,
            facts.get("fields", "refused")))
        os.remove(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corpus", default="real,writers,own")
    parser.add_argument("--tables", type=int, default=60,
                        help="tables of each writer, and of the own corpus")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--hdrmend", default=os.path.join(HERE, "..", "build", "hdrmend"))
    parser.add_argument("--cache", default=os.environ.get(
        "HDRMEND_REAL_TABLES", os.path.expanduser("~/.cache/hdrmend-real-tables")))
    parser.add_argument("--max-bytes", type=int, default=4_000_000)
    parser.add_argument("--show", type=int, default=0, help="print this many failing cases")
    parser.add_argument("--keep", help="keep each failing damaged table in this folder")
    args = parser.parse_args()
    args.hdrmend = os.path.abspath(args.hdrmend)
    args.tool = os.path.join(os.path.dirname(args.hdrmend), "bench", "infer_tool")
    scratch = tempfile.mkdtemp(prefix="hdrmend-infer-quality-")
    totals = {kind: Tally() for kind in DAMAGES}
    slowest, shown = [], []
    try:
        for corpus in args.corpus.split(","):
            source = {"real": lambda: real_corpus(args),
                      "writers": lambda: writer_corpus(args, scratch),
                      "own": lambda: own_corpus(args, scratch)}[corpus]()
            tallies = {kind: Tally() for kind in DAMAGES}
            kept = 0
            for name, data, memo, encoding in source:
                rows, encoding = sound(name, data, memo, encoding, scratch, args.hdrmend)
                if rows is None:
                    continue
                kept += 1
                measure(name, data, memo, encoding, rows, scratch, tallies, args, shown,
                        slowest)
            print("\n%s: %d sound tables" % (corpus, kept))
            print(HEADING)
            whole = Tally()
            for kind in DAMAGES:
                print(tallies[kind].line(kind))
                whole.add(tallies[kind])
                totals[kind].add(tallies[kind])
            whole_zr = Tally()
            for kind in (DAMAGES[0], DAMAGES[2]):
                whole_zr.add(tallies[kind])
            print(whole_zr.line("zeroed or random"))
            print(whole.line("all"))
        if "," in args.corpus:
            print("\nall corpora")
            print(HEADING)
            whole = Tally()
            for kind in DAMAGES:
                print(totals[kind].line(kind))
                whole.add(totals[kind])
            print(whole.line("all"))
        slowest.sort(reverse=True)
        if slowest:
            print("\nslowest inference (build/bench/infer_tool, a process started and run): "
                  "%.3f s (%s, %d bytes)" % slowest[0])
        cost_lines(args, scratch)
        for name, kind, share, judgement, original, told, followed in shown[:args.show]:
            print("\n%s: %s: rows %s" % (name, kind, "-" if share is None else
                                          "%.0f%%" % (100 * share)))
            print("  real     " + field_list(original))
            if told:
                print("  inferred " + "; ".join(
                    f["field"].split(" ", 1)[1] + ("" if f.get("sure") else "?" + doubt(f["why"]))
                    for f in told))
            for command, status, said in followed.commands:
                if status:
                    print("  %s exited %d: %s" % (command, status, said[:200]))
            if not followed.commands:
                print("  offered nothing: " + "; ".join(
                    p["message"] for p in (followed.before or {}).get("problems", []))[:300])
            for fault in judgement.faults:
                print("  " + fault)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
