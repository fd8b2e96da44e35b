#!/usr/bin/python3
"""Checks that two readers turned a sheet into the same cells.
    same_cells.py OURS.csv THEIRS.csv
OURS is workbook_read's CSV (numbers as the workbook layer shows them, with a
decimal comma); THEIRS a peer's CSV (numbers with a decimal point, integers
maybe as 1.0). Cells compare as numbers when both read as numbers, else as
texts; empty cells at the end of a row and empty rows at the end do not count.
Prints the row count and exits 0 when every cell agrees; otherwise prints the
first differences and exits 1."""
import csv
import math
import re
import sys

csv.field_size_limit(1 << 30)
OURS_NUMBER = re.compile(r"^-?\d+(,\d+)?(E[+-]\d+)?$")


def ours_value(cell):
    if OURS_NUMBER.match(cell):
        return float(cell.replace(",", "."))
    return cell


def their_value(cell):
    try:
        return float(cell)
    except ValueError:
        return cell


def trimmed(row):
    while row and row[-1] == "":
        row = row[:-1]
    return row


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or math.isclose(a, b, rel_tol=1e-12)
    return a == b


def main():
    with open(sys.argv[1], newline="", encoding="utf-8") as f1, open(sys.argv[2], newline="", encoding="utf-8") as f2:
        ours, theirs = csv.reader(f1), csv.reader(f2)
        rows = differences = 0
        pending_empty = 0  # empty rows that only count when a row follows them
        while True:
            a = next(ours, None)
            b = next(theirs, None)
            if a is None and b is None:
                break
            a = trimmed(a or [])
            b = trimmed(b or [])
            if not a and not b:
                pending_empty += 1
                continue
            rows += 1 + pending_empty
            pending_empty = 0
            if len(a) != len(b) or not all(same(ours_value(x), their_value(y)) for x, y in zip(a, b)):
                differences += 1
                if differences <= 3:
                    print("row %d differs:\n  ours:   %s\n  theirs: %s" % (rows, a, b), file=sys.stderr)
    if differences:
        print("%d of %d rows differ" % (differences, rows), file=sys.stderr)
        sys.exit(1)
    print(rows)


if __name__ == "__main__":
    main()
