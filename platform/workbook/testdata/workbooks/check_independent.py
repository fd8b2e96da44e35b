#!/usr/bin/python3
"""Compares every fixture workbook, cell by cell, as our workbook layer reads it
(the test program workbook_dump) with an independent reader: Debian's
python3-xlrd for .xls, python3-openpyxl for .xlsx; and each .xls with its
.xlsx twin where there is one.
    check_independent.py <workbook_dump> <fixture folder>
Exit code 0 when all agree; else each difference is printed."""
import datetime
import os
import subprocess
import sys
import unicodedata

import openpyxl
import xlrd

# .xls fixtures: the code page xlrd must assume where a book declares none
# (ours reads Windows-1251 then), and the .xlsx twin written by the same program.
XLS = {
    "same.xls": {},
    "gnumeric-prices.xls": {"twin": "gnumeric-prices.xlsx"},
    # Gnumeric writes BIFF5 in code page 1252: its Cyrillic is lost in the file.
    "gnumeric-prices95.xls": {},
    "gnumeric-prices-dual.xls": {"twin": "gnumeric-prices.xlsx"},
    "biff2.xls": {}, "biff3.xls": {"encoding": "cp1251"}, "biff4.xls": {},
    "biff5-no-codepage.xls": {"encoding": "cp1251"},
    "biff5-mac-cyrillic.xls": {},
    # The system's converter composes a letter and its combining mark into one
    # character; xlrd keeps the two: the same text, compared composed.
    "biff5-vietnamese.xls": {"compose": True},
    "biff8-odd.xls": {},
}
XLSX = ["same.xlsx", "gnumeric-prices.xlsx", "empty-values.xlsx", "conditional-format.xlsx"]

EPOCH = datetime.datetime(1899, 12, 30)


def dump(tool, path):
    out = subprocess.run([tool, path], capture_output=True, check=False).stdout.decode("utf-8")
    sheets = []
    for line in out.splitlines():
        if line.startswith("error"):
            raise RuntimeError(line)
        if line.startswith("sheet "):
            _, n, rows, cols = line.split()
            sheets.append({"extent": (int(rows), int(cols)), "cells": {}})
            continue
        row, col, kind, value = line.split("\t", 3)
        if kind == "t":
            value = value.replace("\\t", "\t").replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\")
        elif kind in "nd":
            value = float.fromhex(value)
        else:
            value = value == "1"
        sheets[-1]["cells"][(int(row), int(col))] = (kind, value)
    return sheets


def days_from_serial(serial, date1904):
    if date1904:
        return serial + 1462
    return serial + 1 if 1 <= serial < 61 else serial


def xls_sheets(path, encoding):
    book = xlrd.open_workbook(path, formatting_info=True, encoding_override=encoding)
    out = []
    for sheet in book.sheets():
        cells = {}
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                t = cell.ctype
                if t == xlrd.XL_CELL_TEXT and cell.value != "":
                    cells[(r + 1, c + 1)] = ("t", cell.value)
                elif t == xlrd.XL_CELL_NUMBER:
                    cells[(r + 1, c + 1)] = ("n", cell.value)
                elif t == xlrd.XL_CELL_DATE:
                    cells[(r + 1, c + 1)] = ("d", days_from_serial(cell.value, book.datemode))
                elif t == xlrd.XL_CELL_BOOLEAN:
                    cells[(r + 1, c + 1)] = ("b", bool(cell.value))
        out.append({"extent": (sheet.nrows, sheet.ncols), "cells": cells})
    return out


def xlsx_sheets(path):
    book = openpyxl.load_workbook(path, data_only=True)
    out = []
    for sheet in book.worksheets:
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None or cell.data_type == "e" or v == "":
                    continue
                key = (cell.row, cell.column)
                if isinstance(v, bool):
                    cells[key] = ("b", v)
                elif isinstance(v, datetime.datetime):
                    cells[key] = ("d", (v - EPOCH) / datetime.timedelta(days=1))
                elif isinstance(v, datetime.date):
                    cells[key] = ("d", float((v - EPOCH.date()).days))
                elif isinstance(v, datetime.time):
                    cells[key] = ("d", (v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6) / 86400)
                elif isinstance(v, (int, float)):
                    cells[key] = ("n", float(v))
                else:
                    cells[key] = ("t", str(v))
        extent = (sheet.max_row, sheet.max_column) if cells or sheet._cells else (0, 0)
        out.append({"extent": extent, "cells": cells})
    return out


def same_value(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "d":
        return abs(a[1] - b[1]) < 1e-6 / 86400  # openpyxl keeps microseconds only
    return a[1] == b[1]


def compare(name, ours, theirs, what):
    problems = []
    if len(ours) != len(theirs):
        return ["%s: %d worksheets, %s reads %d" % (name, len(ours), what, len(theirs))]
    for n, (a, b) in enumerate(zip(ours, theirs), 1):
        if a["extent"] != b["extent"]:
            problems.append("%s sheet %d: extent %s, %s reads %s" % (name, n, a["extent"], what, b["extent"]))
        ca = {k: v for k, v in a["cells"].items() if v != ("t", "")}
        cb = {k: v for k, v in b["cells"].items() if v != ("t", "")}
        for key in sorted(set(ca) | set(cb)):
            va, vb = ca.get(key), cb.get(key)
            if va is None or vb is None or not same_value(va, vb):
                problems.append("%s sheet %d cell %s: ours %r, %s %r" % (name, n, key, va, what, vb))
    return problems


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    problems = []
    checked = 0
    for name, opts in XLS.items():
        path = os.path.join(folder, name)
        try:
            ours = dump(tool, path)
            theirs = xls_sheets(path, opts.get("encoding"))
            if opts.get("compose"):
                for sheet in theirs:
                    for key, (kind, value) in sheet["cells"].items():
                        if kind == "t":
                            sheet["cells"][key] = (kind, unicodedata.normalize("NFC", value))
            problems += compare(name, ours, theirs, "xlrd")
            if "twin" in opts:
                twin = dump(tool, os.path.join(folder, opts["twin"]))
                problems += compare(name, ours, twin, "our reader of " + opts["twin"])
        except Exception as e:  # noqa: BLE001 - reported as a difference
            problems.append("%s: %r" % (name, e))
        checked += 1
    for name in XLSX:
        path = os.path.join(folder, name)
        try:
            problems += compare(name, dump(tool, path), xlsx_sheets(path), "openpyxl")
        except Exception as e:  # noqa: BLE001
            problems.append("%s: %r" % (name, e))
        checked += 1
    for p in problems:
        print(p)
    print("%d workbooks checked, %d differences" % (checked, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
