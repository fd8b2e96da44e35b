/*
 * Decides from the text of the input field what kind of price list it names, and derives the state
 * of the page controls from that. InputKindOf and ClassifyInputFile share KindOf and differ in
 * whether a long extension is cut to three characters. CheckInputFile builds on the uncut form, so
 * a run and the pages can judge the same name differently. StripHttpPrefixes stands apart and just
 * edits an address.
 */
#include "kestrel/core/readers/input_kind.h"

#include "platform/text/text.h"

namespace kestrel {

namespace {

// The extension of the file name part without the dot, ASCII lower case.
std::string Extension(std::string_view text) {
    std::string_view t = platform::TrimView(text);
    std::size_t slash = t.find_last_of("/\\");
    // The path is cut off before the search for a dot, so "/home/u.d/price" has no extension
    // despite the dot in its folder. Both slash styles count.
    std::string_view name = slash == std::string_view::npos ? t : t.substr(slash + 1);
    // The last dot decides: "archive.tar.gz" gives "gz".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return platform::AsciiLower(name.substr(dot + 1));
}

}  // namespace

bool BeginsWithHttp(std::string_view text) {
    std::string_view t = platform::TrimView(text);
    // Four letters are enough, so "https" passes as well. The length is checked first, so a
    // shorter text is rejected.
    return t.size() >= 4 && platform::EqualsNoCase(t.substr(0, 4), "http");
}

namespace {

// cutExtension: the run's rule, the extension cut to three characters;
// otherwise the pages' rule, the whole extension.
InputKind KindOf(std::string_view text, bool cutExtension) {
    if (platform::TrimView(text).empty()) return InputKind::Empty;
    // Comes before the extension test, so an address ending in ".xls" is still Yml.
    if (BeginsWithHttp(text)) return InputKind::Yml;
    std::string ext = Extension(text);
    // For a run "price.xlsm" becomes "xls" and counts as Excel; on the pages it stays "xlsm" and
    // ends as Other.
    if (cutExtension && ext.size() > 3) ext.resize(3);
    if (ext == "xls" || ext == "xlsx") return InputKind::Excel;
    if (ext == "txt" || ext == "csv") return InputKind::Text;
    if (ext == "xml") return InputKind::Yml;
    return InputKind::Other;
}

}  // namespace

InputKind InputKindOf(std::string_view inputFile) {
    return KindOf(inputFile, true);
}

InputKind ClassifyInputFile(std::string_view text) {
    return KindOf(text, false);
}

bool YmlPasswordVisible(std::string_view text, bool siteOrvalis) {
    return siteOrvalis && BeginsWithHttp(text);
}

InputPageState CheckInputFile(std::string_view text, bool siteOrvalis, bool ftpDelivery) {
    // All flags start as false, so each case below sets just what it turns on.
    InputPageState s;
    InputKind cls = ClassifyInputFile(text);
    s.firstPositionCaption = "№ первой строки файла:";
    s.lastPositionCaption = "№ последней строки файла:";
    switch (cls) {
    case InputKind::Empty:
        s.pictureFolderEnabled = true;
        break;
    case InputKind::Excel:
    case InputKind::Text:
    case InputKind::Other:
        // The three file kinds share everything but these two flags; for Other both stay off.
        s.excelEnabled = cls == InputKind::Excel;
        s.textEnabled = cls == InputKind::Text;
        s.positionsEnabled = true;
        s.gridEnabled = true;
        s.pictureFolderEnabled = true;
        break;
    case InputKind::Yml:
        s.positionsEnabled = true;
        s.firstPositionCaption = "Начальная позиция данных YML:";
        s.lastPositionCaption = "Последняя позиция данных YML:";
        s.ymlSourceEnabled = true;
        // A local "catalog.xml" is Yml too but has no address, so the password stays hidden even
        // with siteOrvalis set.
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
