#!/usr/bin/python3
# Writes a YML catalogue in Windows-1251 for bench/yml_read.sh:
#   make_yml_catalogue.py <file> <offers>
# 300 categories, then the offers, each about 1 KB (name, a long description
# with a CDATA piece, price with a decimal comma, category, and further
# elements the reader skips); no pictures.
import sys

path, count = sys.argv[1], int(sys.argv[2])
words = ("Прочный корпус из нержавеющей стали, удобная ручка и крышка с фиксатором. "
         "Подходит для всех типов плит, включая индукционные. ")
with open(path, "w", encoding="cp1251", newline="\n") as f:
    f.write('<?xml version="1.0" encoding="windows-1251"?>\n<!DOCTYPE yml_catalog SYSTEM "shops.dtd">\n')
    f.write('<yml_catalog date="2024-03-05 10:00">\n<shop>\n<name>Магазин</name>\n<company>ООО Тест</company>\n'
            '<url>http://shop.example/</url>\n<currencies><currency id="RUR" rate="1"/></currencies>\n<categories>\n')
    for c in range(1, 301):
        parent = f' parentId="{(c - 1) // 10}"' if c > 10 else ""
        f.write(f'<category id="{c}"{parent}>Категория {c}, раздел</category>\n')
    f.write('</categories>\n<offers>\n')
    chunk = []
    for i in range(1, count + 1):
        chunk.append(
            f'<offer id="A{i:07d}" type="vendor.model" available="true">\n'
            f'<url>http://shop.example/product/{i}</url>\n<price>{i % 5000},{i % 100:02d}</price>\n'
            f'<currencyId>RUR</currencyId>\n<categoryId>{i % 300 + 1}</categoryId>\n'
            f'<delivery>true</delivery>\n<vendor>Производитель {i % 97}</vendor>\n'
            f'<name>Чайник номер {i}, 1,5 л</name>\n'
            f'<description>{words * 3}<![CDATA[<p>Артикул {i}</p>]]> {words}</description>\n'
            f'<param name="Объём">1,5 л</param>\n<param name="Материал">нержавеющая сталь, пластик</param>\n'
            f'<sales_notes>Оплата наличными и картой при получении</sales_notes>\n</offer>\n')
        if len(chunk) == 1000:
            f.write("".join(chunk))
            chunk = []
    f.write("".join(chunk))
    f.write('</offers>\n</shop>\n</yml_catalog>\n')
