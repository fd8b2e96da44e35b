// What the input field's text says about the price list, and how the option
// pages adapt to it.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// True when the text, blanks around it ignored, begins with "http" in any case.
bool BeginsWithHttp(std::string_view text);

// The kind of input a text names.
enum class InputKind {
    Empty,   // nothing typed (blanks only)
    Excel,   // a workbook: "xls"
    Text,    // delimited text: "txt" or "csv"
    Yml,     // a YML catalogue: "xml", or an address beginning with "http"
    Other,   // a file with any other extension, or none
};

// The run's input kind: Empty for a blank text, Yml for an address beginning
// with "http"; else by the file's extension without the dot, lower-cased and
// cut to three characters: "xls" (".xls", ".xlsx"), "txt", "csv", "xml".
InputKind InputKindOf(std::string_view inputFile);

// The class of the input field's text as the pages see it: the whole
// extension counts (".xls" or ".xlsx", ".txt" or ".csv", ".xml").
InputKind ClassifyInputFile(std::string_view text);

// Enabled and visible states of the page controls that follow the input
// field (CheckInputFile).
struct InputPageState {
    bool excelEnabled = false;         // "Excel-файл:" group, NomLista
    bool textEnabled = false;          // text-file group, CBoxRazd
    bool positionsEnabled = false;     // Label3, NomFStroki, Label4, NomLStrori
    std::string firstPositionCaption;  // Label3
    std::string lastPositionCaption;   // Label4
    bool gridEnabled = false;          // AGrid
    bool pictureFolderEnabled = false; // PFolder, InputPFolder
    bool ymlSourceEnabled = false;     // cbSiteOrvalis, cbCreateCatelog
    bool ymlPasswordVisible = false;   // Label37, PPassYML
    bool ymlGroupVisible = false;      // sGroupBox3
    bool sortYmlFilesEnabled = false;  // chInpYmlFiles

    bool operator==(const InputPageState&) const = default;
};

// siteOrvalis: cbSiteOrvalis is ticked; ftpDelivery: rbImportOrderFtp is ticked.
InputPageState CheckInputFile(std::string_view text, bool siteOrvalis, bool ftpDelivery);

// Label37 and PPassYML show only for an address of a store of the platform.
bool YmlPasswordVisible(std::string_view text, bool siteOrvalis);

// The URL dialog's edit: the text with every "http://" and "https://" removed,
// in any letter case.
std::string StripHttpPrefixes(std::string_view text);

}  // namespace kestrel
