#!/usr/bin/python3
"""How well the structure inference tells a table's fields from its records alone.

Makes a corpus of dBASE III tables of many schemas (C, N with and without decimals, D, L and
M fields, widths 1 to 60, 5 to 10,000 records of names, towns, codes, amounts, dates and
flags, some of them empty, some records deleted), in both header styles (32n + 33, and
32n + 34 with a 00 behind the end mark), zeroes each one's head (the header and the
descriptors through the end mark), and runs build/bench/infer_tool over it. From the
inferred field list it makes a template with python3-dbf, puts the template's header over
the zeroed head (with the inferred start as the header length and the whole records as the
count), and reads the rows back with dbfread to compare them with the original's.

Prints the share of tables whose rows read back exactly and the share whose every field
type, length and decimals are exact, overall and for tables of 20 records or more; then the
bytes the inference reads of a sparse 1 GiB table and of a 4 MiB one.

Usage: /usr/bin/python3 bench/infer_quality.py [--tables 300] [--seed 1] [--corpora 1] [--tool PATH]
       [--keep DIR] [--show-failures]
"""

import argparse
import datetime
import os
import random
import struct
import subprocess
import sys
import tempfile

import dbf
import dbfread

FIRST = ["Anna", "Bruno", "Carla", "Dieter", "Eva", "Frank", "Greta", "Hans", "Ines", "Jonas",
         "Karin", "Lukas", "Maria", "Nils", "Olga", "Paul", "Rosa", "Stefan", "Tanja", "Uwe",
         "Vera", "Walter", "Yvonne", "Zoe", "Mary Ann", "Jean Paul"]
LAST = ["Meier", "Schmidt", "O'Brien", "Nguyen", "Rossi", "Dubois", "Kowalski", "Jensen",
        "Garcia", "Smith", "Van der Berg", "Fischer", "Wagner", "Becker", "Hoffmann", "Lee"]
TOWNS = ["Berlin", "Hamburg", "New York", "Paris", "Lyon", "Rome", "Oslo", "Bergen", "Leeds",
         "Porto", "Graz", "Basel", "San Diego", "Los Angeles", "Bonn", "Kiel", "Turku", "Gent"]
WORDS = ["paid", "open", "late", "sent", "call back", "ok", "see notes", "returned", "new",
         "closed", "on hold", "invoice", "order"]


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


def make_schema(rng):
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


def number_value(rng, width, decimals):
    whole_room = width - (decimals + 1 if decimals else 0)
    negative = rng.random() < 0.1 and whole_room >= 2
    digits = rng.randrange(1, max(2, min(whole_room - negative, 9) + 1))
    digits = min(digits, whole_room - negative)
    value = rng.randrange(0, 10 ** digits) + rng.random()
    text = "%.*f" % (decimals, value if not negative else -value)
    if len(text) > width:
        text = "%.*f" % (decimals, 0)
    return text.rjust(width)


def make_table(rng, path, records, style_34):
    schema = make_schema(rng)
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
                row += (" " * width if empty else number_value(rng, width, decimals)).encode()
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
    version = 0x83 if any(kind == "M" for kind, _, _, _ in schema) else 0x03
    head = bytearray(struct.pack("<BBBBIHH20x", version, 126, 12, 22, records, header_length,
                                 record_length))
    for index, (kind, width, decimals, _) in enumerate(schema):
        head += struct.pack("<11sc4xBB14x", ("F%d" % (index + 1)).encode(), kind.encode(),
                            width, decimals)
    head += b"\r" + (b"\0" if style_34 else b"")
    with open(path, "wb") as out:
        out.write(head + b"".join(rows) + b"\x1a")
    return schema, 32 * n + 33


def field_list(schema):
    parts = []
    for index, (kind, width, decimals, _) in enumerate(schema):
        name = "FIELD%d" % (index + 1)
        if kind == "C":
            parts.append("%s C(%d)" % (name, width))
        elif kind == "N":
            parts.append("%s N(%d,%d)" % (name, width, decimals))
        else:
            parts.append("%s %s" % (name, kind))
    return "; ".join(parts)


def parse_tool(output):
    facts = {}
    for line in output.splitlines():
        key, _, value = line.partition(" ")
        facts[key] = value
    return facts


def rows_of(path):
    table = dbfread.DBF(path, ignore_missing_memofile=True, char_decode_errors="replace")
    return [list(record.values()) for record in table]


def repaired(damaged_path, facts, work):
    """The damaged table behind a header made with python3-dbf from the inferred fields."""
    template = os.path.join(work, "template.dbf")
    for leftover in (template, template[:-4] + ".dbt"):
        if os.path.exists(leftover):
            os.remove(leftover)
    table = dbf.Table(template, facts["fields"], dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.close()
    with open(template, "rb") as source:
        head = bytearray(source.read())
    start = int(facts["start"])
    fields = (start - 33) // 32
    head = head[:32 + 32 * fields] + b"\r" + (b"\0" if start % 32 == 2 else b"")
    head[4:8] = struct.pack("<I", int(facts["count"]))
    head[8:10] = struct.pack("<H", start)
    with open(damaged_path, "rb") as source:
        body = source.read()[start:]
    path = os.path.join(work, "repaired.dbf")
    with open(path, "wb") as out:
        out.write(bytes(head) + body)
    return path


def inferred_schema(facts):
    result = []
    for part in facts["fields"].split("; "):
        _, kind = part.split(" ", 1)
        if kind.startswith("C("):
            result.append(("C", int(kind[2:-1]), 0))
        elif kind.startswith("N("):
            width, decimals = kind[2:-1].split(",")
            result.append(("N", int(width), int(decimals)))
        else:
            result.append((kind, {"D": 8, "L": 1, "M": 10}[kind], 0))
    return result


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


def measure_corpus(args, seed, work):
    """Tables, rows read exactly and structures exact, overall and of 20 records or more."""
    rng = random.Random(seed)
    tally = {key: [0, 0, 0] for key in ("all", "20+")}  # tables, rows exact, structure exact
    for number in range(args.tables):
        records = rng.choice([rng.randrange(5, 20), rng.randrange(20, 500),
                              rng.randrange(20, 500), rng.randrange(500, 10001)])
        original = os.path.join(work, "original.dbf")
        schema, mark_end = make_table(rng, original, records, rng.random() < 0.5)
        with open(original, "rb") as source:
            data = bytearray(source.read())
        data[:mark_end] = bytes(mark_end)
        damaged = os.path.join(work, "damaged.dbf")
        with open(damaged, "wb") as out:
            out.write(data)
        run = subprocess.run([args.tool, damaged], capture_output=True, text=True)
        facts = parse_tool(run.stdout)
        rows_exact = structure_exact = False
        if "fields" in facts:
            wanted = [(kind, width, decimals) for kind, width, decimals, _ in schema]
            structure_exact = inferred_schema(facts) == wanted
            try:
                rows_exact = rows_of(repaired(damaged, facts, work)) == rows_of(original)
            except Exception:  # a field read as a type its bytes are not
                rows_exact = False
        for key in ("all", "20+"):
            if key == "20+" and records < 20:
                continue
            tally[key][0] += 1
            tally[key][1] += rows_exact
            tally[key][2] += structure_exact
        if not rows_exact and args.show_failures:
            print("seed %d table %d: %d records\n  real     %s\n  inferred %s" % (
                seed, number, records, field_list(schema), facts.get("fields", run.stdout.strip())))
        if not rows_exact and args.keep:
            os.makedirs(args.keep, exist_ok=True)
            os.replace(damaged, os.path.join(args.keep, "seed%d-table%d.dbf" % (seed, number)))
    return tally


def report(tally):
    for key, label in (("all", "all tables"), ("20+", "tables of 20 records or more")):
        tables, rows, structure = tally[key]
        print("%-30s %4d tables  rows read exactly %5.1f%%  structure exact %5.1f%%" % (
            label, tables, 100.0 * rows / max(tables, 1), 100.0 * structure / max(tables, 1)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tables", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--corpora", type=int, default=1,
                        help="measure this many corpora, of seeds --seed on, and all together")
    parser.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                       "bench", "infer_tool"))
    parser.add_argument("--keep", help="keep each failing table in this folder")
    parser.add_argument("--show-failures", action="store_true")
    args = parser.parse_args()
    totals = {key: [0, 0, 0] for key in ("all", "20+")}
    with tempfile.TemporaryDirectory() as work:
        for seed in range(args.seed, args.seed + args.corpora):
            tally = measure_corpus(args, seed, work)
            print("tables: %d (seed %d)" % (args.tables, seed))
            report(tally)
            for key in totals:
                totals[key] = [a + b for a, b in zip(totals[key], tally[key])]
        if args.corpora > 1:
            print("all %d corpora" % args.corpora)
            report(totals)
        for total in (1 << 30, 4 << 20):
            path = os.path.join(work, "sparse.dbf")
            sparse_table(path, total)
            facts = parse_tool(subprocess.run([args.tool, path], capture_output=True,
                                              text=True).stdout)
            print("table of %10d bytes: inference read %d bytes (%s)" % (
                os.path.getsize(path), int(facts.get("bytes_read", 0)),
                facts.get("fields", "refused")))
            os.remove(path)


if __name__ == "__main__":
    sys.exit(main())
