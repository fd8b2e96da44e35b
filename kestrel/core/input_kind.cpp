/*
 * Decides from the text of the input field alone, without opening a file, what sort of source it
 * names and which controls of the input page go with it. ClassifyInputFile sorts the trimmed text
 * into a class, and CheckInputFile turns that class into the page's state.
 */
#include "kestrel/core/input_kind.h"

#include "platform/text.h"

namespace kestrel {

namespace {

// The extension of the file name part without the dot, ASCII lower case.
std::string Extension(std::string_view text) {
    std::string_view t = platform::TrimView(text);
    // The dot is sought only after the last separator of either kind, so "C:\v1.2\price" has no
    // extension.
    std::size_t slash = t.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? t : t.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return platform::AsciiLower(name.substr(dot + 1));
}

}  // namespace

bool BeginsWithHttp(std::string_view text) {
    std::string_view t = platform::TrimView(text);
    return t.size() >= 4 && platform::EqualsNoCase(t.substr(0, 4), "http");
}

std::string InputKind(std::string_view inputFile) {
    if (platform::TrimView(inputFile).empty()) return {};
    if (BeginsWithHttp(inputFile)) return "xml";
    std::string ext = Extension(inputFile);
    // "xlsx" is cut to "xls", so both give one kind; ClassifyInputFile compares the whole
    // extension instead.
    if (ext.size() > 3) ext.resize(3);
    return ext;
}

InputFileClass ClassifyInputFile(std::string_view text) {
    if (platform::TrimView(text).empty()) return InputFileClass::Empty;
    if (BeginsWithHttp(text)) return InputFileClass::Yml;
    std::string ext = Extension(text);
    if (ext == "xls" || ext == "xlsx") return InputFileClass::Excel;
    if (ext == "txt" || ext == "csv") return InputFileClass::Text;
    if (ext == "xml") return InputFileClass::Yml;
    return InputFileClass::Other;
}

bool YmlPasswordVisible(std::string_view text, bool siteOrvalis) {
    return siteOrvalis && BeginsWithHttp(text);
}

InputPageState CheckInputFile(std::string_view text, bool siteOrvalis, bool ftpDelivery) {
    InputPageState s;
    // Fields that a case below leaves unset keep the values InputPageState starts with.
    InputFileClass cls = ClassifyInputFile(text);
    s.firstPositionCaption = "№ первой строки файла:";
    s.lastPositionCaption = "№ последней строки файла:";
    switch (cls) {
    case InputFileClass::Empty:
        s.pictureFolderEnabled = true;
        break;
    case InputFileClass::Excel:
    case InputFileClass::Text:
    case InputFileClass::Other:
        // Other gets neither flag, yet shares the positions, grid and picture folder with Excel
        // and Text.
        s.excelEnabled = cls == InputFileClass::Excel;
        s.textEnabled = cls == InputFileClass::Text;
        s.positionsEnabled = true;
        s.gridEnabled = true;
        s.pictureFolderEnabled = true;
        break;
    case InputFileClass::Yml:
        s.positionsEnabled = true;
        s.firstPositionCaption = "Начальная позиция данных YML:";
        s.lastPositionCaption = "Последняя позиция данных YML:";
        s.ymlSourceEnabled = true;
        // The class alone does not settle this: a local "price.xml" is Yml too, but has no address
        // and so shows no password.
        s.ymlPasswordVisible = YmlPasswordVisible(text, siteOrvalis);
        s.ymlGroupVisible = true;
        s.sortYmlFilesEnabled = ftpDelivery;
        break;
    }
    return s;
}

std::string StripHttpPrefixes(std::string_view text) {
    std::string out(text);
    for (std::string_view prefix : {std::string_view("https://"), std::string_view("http://")}) {
        for (;;) {
            std::string lower = platform::AsciiLower(out);
            std::size_t at = lower.find(prefix);
            if (at == std::string::npos) break;
            out.erase(at, prefix.size());
        }
    }
    return out;
}

}  // namespace kestrel
