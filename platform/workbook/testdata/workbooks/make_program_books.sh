#!/bin/sh
# Makes the fixture workbooks written by a real spreadsheet program: Gnumeric's
# ssconvert (installed only to make them: apt-get install gnumeric) writes each
# book as .xls (BIFF8, BIFF5) and .xlsx from one source that python3-openpyxl
# writes; ssconvert recalculates the formulas, so every formula cell carries
# the cached result the program computed.
#   cd platform/workbook/testdata/workbooks && ./make_program_books.sh
set -eu
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 - "$tmp" <<'PY'
import datetime
import sys

import openpyxl
from openpyxl.styles import Font

tmp = sys.argv[1]

# A price list: a purchase price and a selling price that is a formula on
# every row, pasted error values, booleans (typed and computed), a date with a
# time, a date, a time alone, formulas giving text, an error and "".
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Прайс"
ws.append(["Артикул", "Наименование", "Закупка", "Цена", "Есть", "Поступление", "Время", "Примечание"])
for i in range(1, 31):
    r = i + 1
    ws.append(["A%03d" % i, "Товар «%d», синий" % i, 100 + i * 7.5, "=C%d*1.25" % r, i % 3 != 0,
               datetime.datetime(2023, 3, i % 28 + 1, i % 24, (i * 7) % 60, (i * 13) % 60),
               datetime.time(i % 24, (i * 11) % 60, (i * 17) % 60), None])
    ws.cell(row=r, column=6).number_format = "dd.mm.yyyy h:mm:ss"
    ws.cell(row=r, column=7).number_format = "h:mm:ss"
ws["H2"] = "#N/A"
ws["H2"].data_type = "e"
ws["H3"] = "#NULL!"
ws["H3"].data_type = "e"
ws["H4"] = '=IF(C4>100,"дорого","дёшево")'
ws["H5"] = "=C5>100"
ws["H6"] = "=1/0"
ws["H7"] = '=""'
ws["H8"] = "=F8"
ws["H8"].number_format = "dd.mm.yyyy"
ws["A33"] = "итого"
ws["D33"] = "=SUM(D2:D31)"
ws["J35"].font = Font(bold=True)  # a formatted empty cell: the last used cell
second = wb.create_sheet("Остатки")
second.append(["Склад", "Остаток"])
second.append(["Главный", 12])
wb.save(tmp + "/prices.xlsx")

# Number formats: money reads rounded to 4 places, other formats as stored.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Валюта"
formats = ["0.00", '"$"#,##0.00_);("$"#,##0.00)', "#,##0.00 [$₽-419]", "#,##0.00 [$-419]",
           '#,##0.00" ₽"', "#,##0.00 $", "# ##0.00 руб", "0.00%"]
for r, code in enumerate(formats, 1):
    ws.cell(row=r, column=1, value=code)
    ws.cell(row=r, column=2, value=1234.567891).number_format = code
    ws.cell(row=r, column=3, value=-0.00005).number_format = code
wb.save(tmp + "/currency.xlsx")

# Empty values some writers leave: <v/> in a number cell and in a shared-string
# cell, in a book python3-openpyxl writes (its texts are inline strings; one
# becomes an empty shared-string cell).
import re
import zipfile
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Артикул", "Цена", "Остаток"])
ws.append(["a1", 5, 7])
ws.append(["a2", 6.5, 8])
wb.save(tmp + "/plain.xlsx")
src = zipfile.ZipFile(tmp + "/plain.xlsx")
out = zipfile.ZipFile("empty-values.xlsx", "w", zipfile.ZIP_DEFLATED)
for item in src.infolist():
    data = src.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        text = data.decode("utf-8")
        text, n1 = re.subn(r'(<c r="B2"[^>]*>)<v>[^<]*</v>', r"\1<v/>", text)
        text, n2 = re.subn(r'<c r="A3" t="inlineStr"><is><t>[^<]*</t></is></c>', '<c r="A3" t="s"><v/></c>', text)
        assert n1 == 1 and n2 == 1, text
        data = text.encode("utf-8")
    out.writestr(item, data)
out.close()
PY

ssconvert --recalc -T Gnumeric_Excel:excel_biff8 "$tmp/prices.xlsx" gnumeric-prices.xls
ssconvert --recalc -T Gnumeric_Excel:excel_biff7 "$tmp/prices.xlsx" gnumeric-prices95.xls
ssconvert --recalc -T Gnumeric_Excel:xlsx2 "$tmp/prices.xlsx" gnumeric-prices.xlsx
# Both streams: the BIFF8 "Workbook" and the BIFF5 "Book".
ssconvert --recalc -T Gnumeric_Excel:excel_dsf "$tmp/prices.xlsx" gnumeric-prices-dual.xls
ssconvert --recalc -T Gnumeric_Excel:excel_biff8 "$tmp/currency.xlsx" gnumeric-currency.xls
ssconvert --recalc -T Gnumeric_Excel:xlsx2 "$tmp/currency.xlsx" gnumeric-currency.xlsx
# A web page saved with the extension of a workbook.
ssconvert -T Gnumeric_html:html40 "$tmp/prices.xlsx" webpage.xls
