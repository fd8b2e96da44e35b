// Test support: the cases of the option pages' rules, shared by the rules'
// own test (which holds what each case gives) and the window's tests (which
// take what each case gives from the rules and check that the controls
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
    {"/data/price.XLSX",           true,  false, true,  true,  true,  false, false, kRowsCaption},
    {"/data/price.csv",            false, true,  true,  true,  true,  false, false, kRowsCaption},
    {"/data/price.ods",            false, false, true,  true,  true,  false, false, kRowsCaption},
    {"/data/catalog.xml",          false, false, true,  false, false, true,  true,  kYmlCaption},
    {"http://shop.example/yml",    false, false, true,  false, false, true,  true,  kYmlCaption},
};

// The ticks of the picture page, in the order a user sets them: conversion,
// watermark, logo.
struct PictureTicks {
    bool convert, watermark, logo;
};
inline constexpr PictureTicks kPictureTickSteps[] = {
    {false, false, false},  // the default: no conversion
    {true, false, false},   // conversion, no watermark yet
    {true, true, false},    // a text watermark
    {true, true, true},     // a logo
    {false, true, true},    // conversion off: everything off
    {true, true, true},     // back on: the logo's rules come back
};

}  // namespace kestrel::testing
