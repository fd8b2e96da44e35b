// Test support: the cases of the input field's rules, shared by the rules'
// own test (which holds what each case gives) and the window's test (which
// takes what each case gives from the rules and checks that the controls
// follow it).
#pragma once

#include <string_view>

namespace kestrel::testing {

// Texts of the input field, one of each kind, with what the page shows for
// them (no store box ticked, local delivery).
struct InputFieldCase {
    std::string_view text;
    bool excel, textFile, positions, grid, pictures, ymlSource, ymlGroup;
    std::string_view firstCaption;
};
inline constexpr std::string_view kRowsCaption = "№ первой строки файла:";
inline constexpr std::string_view kYmlCaption = "Начальная позиция данных YML:";
inline constexpr InputFieldCase kInputFieldCases[] = {
    // text                        excel  text   pos    grid   pict   ymlSrc ymlGrp
    {"",                           false, false, false, false, true,  false, false, kRowsCaption},
    {"  ",                         false, false, false, false, true,  false, false, kRowsCaption},
    {"price.xls",                  true,  false, true,  true,  true,  false, false, kRowsCaption},
    {"PRICE.XLSX",                 true,  false, true,  true,  true,  false, false, kRowsCaption},
    {"/data/price.XLSX",           true,  false, true,  true,  true,  false, false, kRowsCaption},
    {"price.txt",                  false, true,  true,  true,  true,  false, false, kRowsCaption},
    {"price.Csv",                  false, true,  true,  true,  true,  false, false, kRowsCaption},
    {"/data/price.csv",            false, true,  true,  true,  true,  false, false, kRowsCaption},
    {"price.doc",                  false, false, true,  true,  true,  false, false, kRowsCaption},
    {"/data/price.ods",            false, false, true,  true,  true,  false, false, kRowsCaption},
    {"price",                      false, false, true,  true,  true,  false, false, kRowsCaption},
    {"catalog.XML",                false, false, true,  false, false, true,  true,  kYmlCaption},
    {"/data/catalog.xml",          false, false, true,  false, false, true,  true,  kYmlCaption},
    {"http://shop.example/yml",    false, false, true,  false, false, true,  true,  kYmlCaption},
    {"Https://shop.example/a.xls", false, false, true,  false, false, true,  true,  kYmlCaption},
};

}  // namespace kestrel::testing
