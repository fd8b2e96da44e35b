#!/usr/bin/python3
# Writes legacy.ini: a settings file of the older single-variant layout as the
# Windows program left it beside itself (sections "Common" and "Resample",
# Windows-1251, CR LF). Every key of both sections is there except Variant.
# FtpPassword holds a text that no key of this build decodes (a blank is never
# part of a scrambled text); PassYML is kept in clear, as older files did.
import os

LINES = [
    "; OrvalisSQLFiles",
    "[Common]",
    "InputFile=C:\\Прайсы\\прайс № 1.xls",
    "PictureFolder=C:\\Прайсы\\Фото",
    "OutFolder=C:\\Выгрузка",
    "NomLista=2",
    "NomFirstStr=3",
    "NomLastStr=",
    "Delimiter=;",
    "StatusSklad=под заказ",
    "Valuta=UAH",
    "NumTov=50",
    "IDCategory=17",
    "NamePictFolder=Image02",
    "TmplNamePict=articul_*.jpg",
    "ReadBefore=0",
    "ConvertPicture=1",
    "CreateTov=0",
    "UpdateTov=1",
    "ImportOrder=1",
    "PassMode=1",
    "ClearOutFolder=0",
    "FtpAdress=ftp.example.ru",
    "Site=http://shop.example.ru/",
    "FtpLogin=shopuser",
    "FtpPassword=Lq 7Zr 0pX",
    "FtpFolder=public_html/UserFiles/",
    "SiteOrvalis=0",
    "CreateCatelogs=1",
    "PictPrefSmall=_s",
    "PictPrefBig=_b",
    "PassYML=yml-секрет",
    "StartIdYML=1000",
    "SortYMLFiles=1",
]
LABELS = ["Артикул", "Наименование", "Описание", "Подробное описание", "Количество",
          "Цена 1", "Цена 2", "Цена 3", "Цена 4", "Цена 5", "ID категории"]
COLUMNS = ["1", "2", "", "3", "4", "5", "", "", "", "", "6"]
for r in range(1, 12):
    LINES.append("Correspondence0%d=%s" % (r, LABELS[r - 1]))
    LINES.append("Correspondence1%d=%s" % (r, COLUMNS[r - 1]))
LINES += [
    "",
    "[Resample]",
    "WidthBigPict=640",
    "HeightBigPict=480",
    "WidthSmallPict=120",
    "HeightSmallPict=90",
    "FileLogo=C:\\Лого\\logo.png",
    "TextLogo=Магазин «Ромашка»",
    "Placement=4",
    "Transparent=70",
    "UseWaterMark=1",
    "UseLogo=0",
    "UseText=1",
    "TextFontIndex=Times New Roman",
    "TextFontSize=14",
    "TextFontColor=$00FF0000",
    "TextFontBold=1",
    "TextFontItalic=0",
    "NewPicture=0",
]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "legacy.ini"), "wb") as f:
    f.write("".join(line + "\r\n" for line in LINES).encode("cp1251"))
