#!/usr/bin/python3
"""Makes the small workbooks the workbook tests read.

Run with Debian's python3 (python3-openpyxl, python3-xlwt) from this folder:
    /usr/bin/python3 make_workbooks.py
The hand-written .xlsx files hold what the usual writers never produce
(inline strings, cached formula values, a chart sheet, the 1904 date system);
conditional-format.xlsx, written by openpyxl, holds a conditional format whose
number format reuses the id of the cells' date format.
"""
import datetime
import zipfile

CT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
</Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""

R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="[$-419]dd/mm/yyyy\\ h:mm"/><numFmt numFmtId="165" formatCode="#,##0.00&quot;р.&quot;"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="0" fillId="1"/></cellXfs>
</styleSheet>"""


def write_xlsx(path, sheets, shared, date1904=False, chart_second=False):
    """sheets: list of (name, sheetData xml)."""
    z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
    z.writestr("[Content_Types].xml", CT)
    z.writestr("_rels/.rels", ROOT_RELS)
    rels = ['<Relationship Id="rIdS" Type="%ssharedStrings" Target="sharedStrings.xml"/>' % R,
            '<Relationship Id="rIdT" Type="%sstyles" Target="/xl/styles.xml"/>' % R]
    entries = []
    n = 0
    for i, (name, data) in enumerate(sheets):
        if chart_second and i == 1:
            rels.append('<Relationship Id="rIdC" Type="%schartsheet" Target="chartsheets/sheet1.xml"/>' % R)
            entries.append('<sheet name="Диаграмма" sheetId="99" r:id="rIdC"/>')
            z.writestr("xl/chartsheets/sheet1.xml", "<chartsheet/>")
        n += 1
        rels.append('<Relationship Id="rId%d" Type="%sworksheet" Target="worksheets/sheet%d.xml"/>' % (n, R, n))
        entries.append('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (name, n, n))
        z.writestr("xl/worksheets/sheet%d.xml" % n,
                   '<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                   '<dimension ref="A1"/><sheetData>%s</sheetData></worksheet>' % data)
    z.writestr("xl/_rels/workbook.xml.rels",
               '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               + "".join(rels) + "</Relationships>")
    z.writestr("xl/workbook.xml",
               '<?xml version="1.0" encoding="UTF-8"?>\n<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
               'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
               '<workbookPr%s/><sheets>%s</sheets></workbook>' % (' date1904="1"' if date1904 else "", "".join(entries)))
    sis = "".join(s if s.startswith("<si>") else "<si><t xml:space=\"preserve\">%s</t></si>" % s for s in shared)
    z.writestr("xl/sharedStrings.xml",
               '<?xml version="1.0" encoding="UTF-8"?>\n<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">%s</sst>' % sis)
    z.writestr("xl/styles.xml", STYLES)
    z.close()


# Styles: 1 = built-in date, 2 = custom date-time, 3 = money (not a date), 4 = fill only.
write_xlsx("cells.xlsx", [
    ("Прайс",
     '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>Цена</t></is></c></row>'
     '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="inlineStr"><is><r><t>Стул </t></r><r><t>со спинкой</t></r><rPh><t>x</t></rPh></is></c>'
     '<c r="C2" s="3"><v>12.5</v></c><c r="D2"><f>C2*2</f><v>25</v></c><c r="E2" s="1"><v>45000</v></c>'
     '<c r="F2" t="b"><v>1</v></c></row>'
     '<row r="3"><c r="A3" t="s"><v>3</v></c><c r="B3" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="C3"><v>1234567.891</v></c>'
     '<c r="D3" t="e"><f>NA()</f><v>#N/A</v></c><c r="E3" s="2"><v>45000.75</v></c><c r="F3" t="b"><v>0</v></c></row>'
     '<row r="5"><c r="A5" t="s"><v>4</v></c><c r="C5"><v>1E+20</v></c><c r="D5"><v>0.00001</v></c><c r="E5"><f>1/0</f></c>'
     '<c r="G5" s="4"/></row>'),
    ("Второй", '<row r="1"><c r="A1" t="inlineStr"><is><t>второй лист</t></is></c></row>'),
], ["Артикул", "Наименование", "a1", "  a2  ", "x_x0041_y"], chart_second=True)

write_xlsx("date1904.xlsx", [
    ("Лист1", '<row r="1"><c r="A1" s="1"><v>0</v></c></row><row r="2"><c r="A2" s="1"><v>1.25</v></c></row>'),
], [], date1904=True)

# The same sheet written by the usual writers of both formats.
ROWS = [
    ["Артикул", "Наименование", "Цена", "Дата", "Количество"],
    ["a1", "Стул со спинкой", 12.5, datetime.date(2023, 3, 15), 3],
    ["a2", "Стол, большой", 1250, datetime.datetime(2023, 3, 15, 18, 30, 5), 0.25],
    ["a3", "", -7, None, 100000],
]

import openpyxl  # noqa: E402
import xlwt  # noqa: E402

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Лист1"
for r, row in enumerate(ROWS, 1):
    for c, v in enumerate(row, 1):
        if v is None or v == "":
            continue
        cell = ws.cell(row=r, column=c, value=v)
        if isinstance(v, datetime.datetime):
            cell.number_format = "dd.mm.yyyy h:mm:ss"
        elif isinstance(v, datetime.date):
            cell.number_format = "dd.mm.yyyy"
wb.save("same.xlsx")

# A conditional format whose own number format (in <dxfs>) reuses the id of
# the date format the cells have: the cells still read as dates.
from openpyxl.formatting.rule import Rule  # noqa: E402
from openpyxl.styles.differential import DifferentialStyle  # noqa: E402
from openpyxl.styles.numbers import NumberFormat  # noqa: E402

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Лист1"
for r, (day, price) in enumerate([(datetime.date(2023, 3, 15), 12.5), (datetime.datetime(2023, 3, 16, 12), 7)], 1):
    ws.cell(row=r, column=1, value=day).number_format = "dd/mm/yyyy"
    ws.cell(row=r, column=2, value=price)
date_id = 164 + wb._number_formats.index("dd/mm/yyyy")
dxf = DifferentialStyle(numFmt=NumberFormat(numFmtId=date_id, formatCode="0.00"))
ws.conditional_formatting.add("A1:A2", Rule(type="cellIs", operator="greaterThan", formula=["45000"], dxf=dxf))
wb.save("conditional-format.xlsx")
styles = zipfile.ZipFile("conditional-format.xlsx").read("xl/styles.xml").decode()
assert '<xf numFmtId="%d"' % date_id in styles and '<dxf><numFmt numFmtId="%d"' % date_id in styles

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Лист1")
date_style = xlwt.easyxf(num_format_str="DD.MM.YYYY")
datetime_style = xlwt.easyxf(num_format_str="DD.MM.YYYY h:mm:ss")
for r, row in enumerate(ROWS):
    for c, v in enumerate(row):
        if v is None or v == "":
            continue
        if isinstance(v, datetime.datetime):
            sheet.write(r, c, v, datetime_style)
        elif isinstance(v, datetime.date):
            sheet.write(r, c, v, date_style)
        else:
            sheet.write(r, c, v)
book.add_sheet("Второй").write(0, 0, "второй лист")
book.save("same.xls")
