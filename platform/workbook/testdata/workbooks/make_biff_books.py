#!/usr/bin/python3
"""Builds, byte by byte, the .xls fixtures no program here writes: bare BIFF2,
BIFF3 and BIFF4 worksheets, BIFF5 books without a CODEPAGE record, in a Mac
code page and in Windows-1258 (letters with combining marks), and BIFF8 books with what real files hold and simple writers never
write (a stream named "WORKBOOK", strings split across CONTINUE records, cells
out of order and outside the stored dimension, an embedded chart, chart, macro
and dialog sheets, an encrypted book).
    cd platform/workbook/testdata/workbooks && /usr/bin/python3 make_biff_books.py
"""
import struct


def rec(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


def rk_int(n, div100=False):
    return ((n << 2) | 2 | (1 if div100 else 0)) & 0xFFFFFFFF


def cfb(streams):
    """A compound file (version 3, 512-byte sectors) holding the streams, each
    padded to 4096 bytes or more so that it lives in ordinary sectors."""
    ss = 512
    padded = []
    for name, data in streams:
        if len(data) < 4096:
            data = data + b"\0" * (4096 - len(data))
        data = data + b"\0" * (-len(data) % ss)
        padded.append((name, data))
    data_sectors = sum(len(d) // ss for _, d in padded)
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + 1 + data_sectors:
        fat_sectors += 1
    total = fat_sectors + 1 + data_sectors
    fat = [0xFFFFFFFD] * fat_sectors + [0xFFFFFFFE]  # FAT sectors, then the directory
    starts = []
    s = fat_sectors + 1
    for _, d in padded:
        n = len(d) // ss
        starts.append(s)
        fat += [s + i + 1 for i in range(n - 1)] + [0xFFFFFFFE]
        s += n
    fat += [0xFFFFFFFF] * (fat_sectors * 128 - len(fat))

    def entry(name, kind, child, right, start, size):
        n = (name + "\0").encode("utf-16-le") if name else b""
        return (n.ljust(64, b"\0") + struct.pack("<HBB", len(n), kind, 1) +
                struct.pack("<III", 0xFFFFFFFF, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
                struct.pack("<IQ", start, size))

    dirs = [entry("Root Entry", 5, 1 if padded else 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0)]
    for i, ((name, _), (_, orig)) in enumerate(zip(padded, streams)):
        size = max(len(orig), 4096)
        right = i + 2 if i + 1 < len(padded) else 0xFFFFFFFF
        dirs.append(entry(name, 2, 0xFFFFFFFF, right, starts[i], size))
    directory = b"".join(dirs).ljust(ss, b"\0")
    assert len(directory) == ss
    difat = list(range(fat_sectors)) + [0xFFFFFFFF] * (109 - fat_sectors)
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6 +
              struct.pack("<IIIIIIIII", 0, fat_sectors, fat_sectors, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0) +
              struct.pack("<109I", *difat))
    assert len(header) == 512
    out = header + struct.pack("<%dI" % len(fat), *fat) + directory + b"".join(d for _, d in padded)
    assert len(out) == 512 * (1 + total)
    return out


# ---- BIFF2-4: bare worksheets ---------------------------------------------------

def biff2():
    attr = lambda xf: bytes([xf & 0x3F, 0, 0])
    cell = lambda r, c, xf: struct.pack("<HH", r, c) + attr(xf)
    s = rec(0x0009, struct.pack("<HH", 0x0002, 0x0010))
    s += rec(0x0042, struct.pack("<H", 1251))
    for code in [b"General", b"0.00", b"DD.MM.YYYY", b"DD.MM.YYYY h:mm:ss"]:
        s += rec(0x001E, bytes([len(code)]) + code)
    s += rec(0x0031, struct.pack("<HH", 200, 0) + b"\x05Arial")
    for fmt in [0, 1, 2, 3]:
        s += rec(0x0043, bytes([0, 0, fmt, 0]))
    s += rec(0x0000, struct.pack("<HHHH", 0, 3, 0, 4))  # DIMENSION
    name = "Кресло".encode("cp1251")
    s += rec(0x0004, cell(0, 0, 0) + bytes([len(name)]) + name)
    s += rec(0x0002, cell(0, 1, 0) + struct.pack("<H", 42))
    s += rec(0x0003, cell(0, 2, 1) + struct.pack("<d", 12.5))
    s += rec(0x0003, cell(1, 0, 2) + struct.pack("<d", 45000.0))
    s += rec(0x0003, cell(1, 1, 3) + struct.pack("<d", 45000.75))
    s += rec(0x0005, cell(1, 2, 0) + bytes([1, 0]))        # TRUE
    s += rec(0x0005, cell(2, 0, 0) + bytes([0x2A, 1]))     # #N/A
    s += rec(0x0006, cell(2, 1, 0) + struct.pack("<d", 7.25) + b"\0\x03\x1E\x07\x00")  # =7.25
    s += rec(0x000A)
    return s


def biff34(version):
    bof = 0x0209 if version == 3 else 0x0409
    xf_id = 0x0243 if version == 3 else 0x0443
    formula_id = 0x0206 if version == 3 else 0x0406
    s = rec(bof, struct.pack("<HHH", 0, 0x0010, 0))
    if version == 4:
        s += rec(0x0042, struct.pack("<H", 1251))
    for code in [b"General", b"0.00", b"dd.mm.yyyy", b"h:mm"]:
        if version == 3:
            s += rec(0x001E, bytes([len(code)]) + code)
        else:
            s += rec(0x041E, b"\0\0" + bytes([len(code)]) + code)
    s += rec(0x0231, struct.pack("<HH", 200, 0) + b"\x05Arial")
    for fmt in [0, 1, 2, 3]:
        s += rec(xf_id, bytes([0, fmt]) + b"\0" * (10 if version == 3 else 14))
    cell = lambda r, c, xf: struct.pack("<HHH", r, c, xf)
    s += rec(0x0200, struct.pack("<HHHH", 0, 3, 0, 4))
    text = ("Стол %d" % version).encode("cp1251")
    s += rec(0x0204, cell(0, 0, 0) + struct.pack("<H", len(text)) + text)
    s += rec(0x027E, cell(0, 1, 1) + struct.pack("<I", rk_int(1999, True)))   # 19.99
    s += rec(0x0203, cell(0, 2, 2) + struct.pack("<d", 45123.0))
    s += rec(0x027E, cell(1, 0, 3) + struct.pack("<I", 0x3FD00000))           # 0.25 as a time
    s += rec(0x0205, cell(1, 1, 0) + bytes([0, 0]))                           # FALSE
    # A formula with a text result: the STRING record follows.
    s += rec(formula_id, cell(1, 2, 0) + b"\0\0\0\0\0\0\xFF\xFF" + b"\0\0" + (b"\0\0\0\0" if version == 4 else b"") + b"\x03\x00\x17\x01\x00")
    res = "итог".encode("cp1251")
    s += rec(0x0207, struct.pack("<H", len(res)) + res)
    # A formula with a boolean result.
    s += rec(formula_id, cell(2, 0, 0) + b"\x01\0\x01\0\0\0\xFF\xFF" + b"\0\0" + (b"\0\0\0\0" if version == 4 else b"") + b"\x01\x00\x1D")
    s += rec(0x000A)
    return s


# ---- BIFF5: a book in a compound file's "Book" stream -------------------------------

def biff5(codepage, encoding, texts, sheet_name="Лист1", rich_text="богатый"):
    def globals_(offsets):
        g = rec(0x0809, struct.pack("<HHHH", 0x0500, 0x0005, 0, 1993))
        if codepage is not None:
            g += rec(0x0042, struct.pack("<H", codepage))
        for i in range(5):
            g += rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 204, 0) + b"\x05Arial")
        g += rec(0x041E, struct.pack("<H", 164) + b"\x0Add.mm.yyyy")
        for fmt in [0] * 16 + [164, 2]:
            g += rec(0x00E0, struct.pack("<HHHHHHHH", 0, fmt, 1, 0, 0, 0, 0, 0))
        for off, name in zip(offsets, [sheet_name.encode(encoding)]):
            g += rec(0x0085, struct.pack("<IBB", off, 0, 0) + bytes([len(name)]) + name)
        return g + rec(0x000A)

    sheet = rec(0x0809, struct.pack("<HHHH", 0x0500, 0x0010, 0, 1993))
    # The stored dimension claims all 65536 rows; the cells use four.
    sheet += rec(0x0000, struct.pack("<HHHHH", 0, 0xFFFF, 0, 4, 0))
    cell = lambda r, c, xf: struct.pack("<HHH", r, c, xf)
    for r, t in enumerate(texts):
        b = t.encode(encoding)
        sheet += rec(0x0204, cell(r, 0, 15) + struct.pack("<H", len(b)) + b)
    sheet += rec(0x00BD, struct.pack("<HH", 0, 1) + struct.pack("<HI", 15, rk_int(5)) +
                 struct.pack("<HI", 17, rk_int(1250, True)) + struct.pack("<H", 2))
    sheet += rec(0x0203, cell(1, 1, 16) + struct.pack("<d", 45000.5))
    sheet += rec(0x0006, cell(1, 2, 15) + b"\0\0\0\0\0\0\xFF\xFF" + b"\0\0\0\0\0\0" + b"\x03\x00\x17\x01\x00")
    res = texts[-1].encode(encoding)
    sheet += rec(0x0207, struct.pack("<H", len(res)) + res)
    # A rich string.
    rich = rich_text.encode(encoding)
    sheet += rec(0x00D6, cell(3, 1, 15) + struct.pack("<H", len(rich)) + rich + b"\x01\x00\x01")
    sheet += rec(0x000A)
    g = globals_([0])
    return cfb([("Book", globals_([len(g)]) + sheet)])


# ---- BIFF8 -------------------------------------------------------------------------

def xlstr(s, lenbytes=2, rich_runs=0):
    try:
        b = s.encode("latin-1")
        flags = 0
    except UnicodeEncodeError:
        b = s.encode("utf-16-le")
        flags = 1
    if rich_runs:
        flags |= 8
    head = struct.pack("<B" if lenbytes == 1 else "<H", len(s)) + bytes([flags])
    if rich_runs:
        head += struct.pack("<H", rich_runs)
    return head + b + b"\0\0\0\0" * rich_runs


def bof8(dt):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, dt, 0x0DBB, 1996, 0, 6))


def biff8_book(sheets, sst_records, extra_globals=b"", codepage=1200):
    """sheets: list of (boundsheet type, name, substream)."""
    def globals_(offsets):
        g = bof8(0x0005) + extra_globals
        g += rec(0x0042, struct.pack("<H", codepage))
        for i in range(5):
            g += rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 204, 0) + b"\x05\x00Arial")
        g += rec(0x041E, struct.pack("<H", 164) + xlstr("dd.mm.yyyy h:mm"))
        for fmt in [0] * 16 + [14, 164, 4]:
            g += rec(0x00E0, struct.pack("<HHHHHHHHHH", 0, fmt, 1, 0, 0, 0, 0, 0, 0, 0))
        for off, (kind, name, _) in zip(offsets, sheets):
            g += rec(0x0085, struct.pack("<IBB", off, 0, kind) + xlstr(name, 1))
        return g + sst_records + rec(0x000A)

    g = globals_([0] * len(sheets))
    offsets = []
    at = len(g)
    for _, _, sub in sheets:
        offsets.append(at)
        at += len(sub)
    return globals_(offsets) + b"".join(sub for _, _, sub in sheets)


def sst(strings_before, split_string, split_at, strings_after):
    body = struct.pack("<II", 20, len(strings_before) + 1 + len(strings_after))
    body += b"".join(xlstr(s) for s in strings_before)
    # The split string starts wide in the SST record; its rest follows in a
    # CONTINUE record whose option byte says 8-bit.
    body += struct.pack("<HB", len(split_string), 1) + split_string[:split_at].encode("utf-16-le")
    cont = b"\x00" + split_string[split_at:].encode("latin-1") + b"".join(xlstr(s, rich_runs=1 if i == 0 else 0)
                                                                           for i, s in enumerate(strings_after))
    return rec(0x00FC, body) + rec(0x003C, cont)


def worksheet_odd():
    cell = lambda r, c, xf: struct.pack("<HHH", r, c, xf)
    s = bof8(0x0010)
    s += rec(0x0200, struct.pack("<IIHHH", 0, 3, 0, 3, 0))  # claims A1:C3; cells reach beyond
    # Out of order: row 5 first, row 2 right to left.
    s += rec(0x00FD, cell(4, 0, 15) + struct.pack("<I", 4))
    s += rec(0x00FD, cell(4, 1, 15) + struct.pack("<I", 3))   # a rich string
    s += rec(0x00FD, cell(1, 2, 15) + struct.pack("<I", 2))   # split across CONTINUE
    s += rec(0x00FD, cell(1, 1, 15) + struct.pack("<I", 1))   # the empty string
    s += rec(0x00FD, cell(1, 0, 15) + struct.pack("<I", 0))
    s += rec(0x027E, cell(2, 0, 15) + struct.pack("<I", rk_int(1234, True)))
    s += rec(0x00BD, struct.pack("<HH", 2, 1) + struct.pack("<HI", 18, rk_int(3)) + struct.pack("<HI", 16, rk_int(45000)) + struct.pack("<H", 2))
    s += rec(0x00BE, struct.pack("<HH", 3, 0) + struct.pack("<HH", 15, 15) + struct.pack("<H", 1))
    s += rec(0x0205, cell(3, 2, 15) + bytes([0x2A, 1]))   # #N/A
    s += rec(0x0205, cell(3, 3, 15) + bytes([0x00, 1]))   # #NULL!
    s += rec(0x0205, cell(3, 4, 15) + bytes([1, 0]))      # TRUE
    formula = lambda r, c, xf, result: rec(0x0006, cell(r, c, xf) + result + b"\0\0\0\0\0\0" + b"\x03\x00\x1E\x01\x00")
    s += formula(5, 0, 15, b"\0\0\0\0\0\0\xFF\xFF")
    s += rec(0x04BC, b"\0" * 10)                            # SHRFMLA between formula and STRING
    s += rec(0x0207, xlstr("итог"))
    s += formula(5, 1, 15, b"\x03\0\0\0\0\0\xFF\xFF")       # ""
    s += formula(5, 2, 15, b"\x02\0\x07\0\0\0\xFF\xFF")     # #DIV/0!
    s += formula(5, 3, 15, b"\x01\0\x01\0\0\0\xFF\xFF")     # TRUE
    s += formula(5, 4, 16, struct.pack("<d", 45000.25))     # a date
    s += formula(5, 5, 17, struct.pack("<d", 45000.75))     # a custom date-time
    # An embedded chart: its records are not the sheet's cells.
    s += bof8(0x0020) + rec(0x0203, cell(0, 0, 15) + struct.pack("<d", 999)) + rec(0x000A)
    s += rec(0x00B0, b"\x01\x02\x03\x04")                   # a pivot-table record
    s += rec(0x0204, cell(6, 9, 15) + xlstr("метка"))
    s += rec(0x000A)
    return s


def worksheet(texts):
    s = bof8(0x0010)
    for r, t in enumerate(texts):
        s += rec(0x0204, struct.pack("<HHH", r, 0, 15) + xlstr(t))
    return s + rec(0x000A)


def chart():
    return bof8(0x0020) + rec(0x0203, struct.pack("<HHHd", 0, 0, 15, 5.0)) + rec(0x000A)


def dialog():
    return bof8(0x0010) + rec(0x0081, struct.pack("<H", 0x0010)) + rec(0x0204, struct.pack("<HHH", 0, 0, 15) + xlstr("диалог")) + rec(0x000A)


def macro():
    return bof8(0x0040) + rec(0x000A)


with open("biff2.xls", "wb") as f:
    f.write(biff2())
with open("biff3.xls", "wb") as f:
    f.write(biff34(3))
with open("biff4.xls", "wb") as f:
    f.write(biff34(4))
with open("biff5-no-codepage.xls", "wb") as f:
    f.write(biff5(None, "cp1251", ["Артикул", "Цена, руб.", "Ёлка"]))
with open("biff5-mac-cyrillic.xls", "wb") as f:
    f.write(biff5(10007, "mac_cyrillic", ["Артикул", "Цена, руб.", "Ёлка"]))
# Vietnamese: a letter and its combining mark are two bytes of the code page,
# and a converter holds the letter back until it sees what follows; texts end
# in a letter with its mark and in a letter that could take one.
with open("biff5-vietnamese.xls", "wb") as f:
    f.write(biff5(1258, "cp1258", ["Gia\u0301 ca\u0309", "Ba\u0300n", "Ca\u0300 phê"],
                  sheet_name="Trang", rich_text="Gia\u0301"))
strings = sst(["Артикул", ""], "Цена руб ABC", 9, ["богатая", "последняя"])
with open("biff8-odd.xls", "wb") as f:
    f.write(cfb([("WORKBOOK", biff8_book([(2, "Диаграмма", chart()), (1, "Макрос", macro()),
                                           (0, "Прайс", worksheet_odd())], strings))]))
with open("biff8-dialog.xls", "wb") as f:
    f.write(cfb([("Workbook", biff8_book([(0, "Диалог", dialog()), (0, "Данные", worksheet(["первый"])),
                                           (0, "Ещё", worksheet(["второй"]))], b""))]))
with open("biff8-password.xls", "wb") as f:
    f.write(cfb([("Workbook", biff8_book([(0, "Лист1", worksheet(["тайна"]))], b"",
                                          extra_globals=rec(0x002F, b"\x01\x00" + b"\x01\x00\x01\x00" + b"\0" * 48)))]))
