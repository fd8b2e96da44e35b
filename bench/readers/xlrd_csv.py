#!/usr/bin/python3
"""The first worksheet of an .xls as CSV through xlrd."""
import csv
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], on_demand=True)
sheet = book.sheet_by_index(0)
out = csv.writer(sys.stdout)
for r in range(sheet.nrows):
    out.writerow(sheet.row_values(r))
