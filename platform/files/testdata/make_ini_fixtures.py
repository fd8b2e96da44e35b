#!/usr/bin/python3
# Writes the settings-file fixtures: a file as Windows writes it (Windows-1251,
# CR LF) with the oddities that hand editing leaves behind, and the same text
# saved by an editor as UTF-8 with a byte-order mark.
import os

LINES = [
    "; Settings of the import wizard",
    "[Common_Osnovnoy]",
    "Variant=Основной",
    "InputFile=C:\\Прайсы\\прайс № 1.xls",
    "Delimiter=;",
    "NomLastStr=",
    "  PictureFolder  =  C:\\Pictures  ",
    "TmplNamePict=\"articul*.*\"",
    "Quoted='  padded  '",
    "HalfQuoted=\"open",
    "ReadBefore=1",
    "ConvertPicture=yes",
    "NumTov=100",
    "VARIANT=Второй ключ проигрывает",
    "[Resample_Osnovnoy]",
    "; a comment inside a section",
    "WidthBigPict=300",
    "",
    "a line that is no key",
    "HeightBigPict=300",
    "",
    "[common_osnovnoy]",
    "Variant=Вторая секция проигрывает",
    "Extra=only here",
    "[Schedule_Osnovnoy]",
    "TimeSet=30.12.1899 10:30:00",
    "DateSet=17.12.2026",
    "TimerSet=1:00:00",
]

here = os.path.dirname(os.path.abspath(__file__))
text = "".join(line + "\r\n" for line in LINES)
with open(os.path.join(here, "windows.ini"), "wb") as f:
    f.write(text.encode("cp1251"))
with open(os.path.join(here, "windows_utf8_bom.ini"), "wb") as f:
    f.write(b"\xef\xbb\xbf" + text.encode("utf-8"))
