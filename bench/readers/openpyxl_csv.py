#!/usr/bin/python3
"""The first worksheet as CSV through openpyxl's read-only mode."""
import csv
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
out = csv.writer(sys.stdout)
for row in book.worksheets[0].iter_rows(values_only=True):
    out.writerow(row)
