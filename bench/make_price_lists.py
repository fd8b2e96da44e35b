#!/usr/bin/python3
"""Writes big price lists for the reader benchmarks (not committed):
    make_price_lists.py xlsx <rows> <file>   a 10-column sheet with shared strings
    make_price_lists.py xls <rows> <file>    the same sheet as .xls (BIFF8, python3-xlwt; at most 65535 rows)
    make_price_lists.py csv <lines> <file>   a ";"-delimited Windows-1251 text
The .xlsx is written part by part as a spreadsheet program writes it: shared
strings for texts, numbers for quantities and prices, a style for a date-free
number format, and the content types and relationships other readers need to
open it."""
import sys
import zipfile

DESCR = ["Описание товара номер %d, мягкий, прочный" % i for i in range(50)]
CONTENT = ["Подробное описание %d: материал дерево, цвет орех, размеры 40x40x90 см" % i for i in range(50)]


def col(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def xlsx(rows, path):
    strings = {}
    order = []

    def sid(s):
        i = strings.get(s)
        if i is None:
            i = strings[s] = len(order)
            order.append(s)
        return i

    for s in DESCR + CONTENT:
        sid(s)
    z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
    # Zip64 records only where a part needs them (about 390 bytes a row):
    # SheetJS refuses zip64 entries of small parts.
    zip64 = rows * 400 >= 1 << 32
    with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=zip64) as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                b'<dimension ref="A1:J%d"/><sheetData>' % rows)
        for r in range(1, rows + 1):
            cells = [
                ("s", sid("A%07d" % r)),
                ("s", sid("Товар номер %d" % r)),
                ("s", sid(DESCR[r % 50])),
                ("s", sid(CONTENT[r % 50])),
                ("n", r % 37),
                ("n", "%d.%02d" % (100 + r % 5000, r % 100)),
                ("n", 90 + r % 4000),
                ("n", "%d.5" % (80 + r % 3000)),
                ("n", 0),
                ("n", 1 + r % 200),
            ]
            parts = [b'<row r="%d">' % r]
            for c, (t, v) in enumerate(cells, 1):
                ref = ("%s%d" % (col(c), r)).encode()
                if t == "s":
                    parts.append(b'<c r="%s" t="s"><v>%d</v></c>' % (ref, v))
                else:
                    parts.append(b'<c r="%s" s="1"><v>%s</v></c>' % (ref, str(v).encode()))
            parts.append(b"</row>")
            f.write(b"".join(parts))
        f.write(b"</sheetData></worksheet>")
    with z.open("xl/sharedStrings.xml", "w", force_zip64=zip64) as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
                % (len(order), len(order)))
        for s in order:
            f.write(b"<si><t>%s</t></si>" % s.encode())
        f.write(b"</sst>")
    R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="%ssheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sworksheet+xml"/>'
               '<Override PartName="/xl/sharedStrings.xml" ContentType="%ssharedStrings+xml"/>'
               '<Override PartName="/xl/styles.xml" ContentType="%sstyles+xml"/></Types>' % (ct, ct, ct, ct))
    z.writestr("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % R.rstrip("/"))
    z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId2" Type="%ssharedStrings" Target="sharedStrings.xml"/>'
               '<Relationship Id="rId3" Type="%sstyles" Target="styles.xml"/></Relationships>' % (R, R, R))
    z.writestr("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
               'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Прайс" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/styles.xml", '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               '<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00&quot;р.&quot;"/></numFmts>'
               '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>')
    z.close()


def row_values(r):
    return ["A%07d" % r, "Товар номер %d" % r, DESCR[r % 50], CONTENT[r % 50], r % 37,
            float("%d.%02d" % (100 + r % 5000, r % 100)), 90 + r % 4000, float("%d.5" % (80 + r % 3000)), 0,
            1 + r % 200]


def xls(rows, path):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Прайс")
    for r in range(1, rows + 1):
        for c, v in enumerate(row_values(r)):
            sheet.write(r - 1, c, v)
    book.save(path)


def csv(lines, path):
    with open(path, "wb") as f:
        buf = []
        for r in range(1, lines + 1):
            buf.append("A%07d;Товар номер %d;%s;%s;%d;%d,%02d;%d;%d,5;0;%d\r\n" % (
                r, r, DESCR[r % 50], CONTENT[r % 50], r % 37, 100 + r % 5000, r % 100, 90 + r % 4000,
                80 + r % 3000, 1 + r % 200))
            if len(buf) == 10000:
                f.write("".join(buf).encode("cp1251"))
                buf = []
        f.write("".join(buf).encode("cp1251"))


if __name__ == "__main__":
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    {"xlsx": xlsx, "xls": xls, "csv": csv}[kind](count, path)
