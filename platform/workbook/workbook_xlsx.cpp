// .xlsx: the workbook part, its worksheets and the rows of one, over the zip
// part stream, the XML reader, the shared strings, the styles and the extent
// scan (each in its own unit).
#include "platform/workbook/workbook_internal.h"

#include "platform/text/text.h"
#include "platform/workbook/xlsx_extent.h"
#include "platform/workbook/xlsx_rows.h"
#include "platform/workbook/xlsx_shared_strings.h"
#include "platform/workbook/xlsx_styles.h"
#include "platform/workbook/xlsx_values.h"
#include "platform/workbook/xml_part.h"

#include <algorithm>
#include <map>

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;

// Declared noreturn, so code after a failed check can use the checked value without another
// branch.
[[noreturn]] void Fail(Kind kind, const std::string& message) { throw WorkbookError(kind, message); }

// A sheet's name and the path of its part inside the package, with the relationship already
// resolved.
struct SheetInfo {
    std::string name;
    std::string part;
};

// Goes over the sheet's part twice: the extent is scanned in full when the sheet opens, then a
// second reader gives out the rows one by one.
class XlsxSheet : public SheetReader {
public:
    XlsxSheet(std::shared_ptr<const ZipArchive> zip, zip_uint64_t index, std::string part,
              std::shared_ptr<const SharedStrings> strings,
              std::shared_ptr<const std::vector<NumberFormatKind>> styleKinds, bool date1904,
              const WorkbookLimits& limits)
        : zip_(std::move(zip)), strings_(std::move(strings)), styleKinds_(std::move(styleKinds)), limits_(limits) {
        extent_ = ScanSheetExtent(*zip_, index, part, limits_);
        rows_ = std::make_unique<SheetRows>(*zip_, index, part, *strings_, *styleKinds_, date1904, limits_);
    }

    SheetExtent Extent() const override { return extent_; }

    bool NextRow(int& row, std::vector<CellValue>& cells) override { return rows_->Next(row, cells); }

private:
    // rows_ is built from the objects behind these three pointers. They are declared before it, so
    // they are destroyed after it, and the sheet can outlive its workbook.
    std::shared_ptr<const ZipArchive> zip_;
    std::shared_ptr<const SharedStrings> strings_;
    std::shared_ptr<const std::vector<NumberFormatKind>> styleKinds_;
    WorkbookLimits limits_;
    SheetExtent extent_;
    std::unique_ptr<SheetRows> rows_;
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

// The relationships of a part (external targets left out).
class RelationshipsSink : public SaxSink {
public:
    // Targets are resolved against baseDir, the folder of the part that owns the relationships,
    // not the folder of the .rels part.
    explicit RelationshipsSink(const std::string& baseDir) : baseDir_(baseDir) {}
    std::vector<Relationship> found;

    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        if (name != "Relationship") return true;
        Relationship rel;
        bool external = false;
        // Attributes may come in any order, so the external mark is acted on only after all of
        // them are read.
        for (int i = 0; i < count; ++i) {
            const auto& a = attrs[i];
            if (a.name == "Id") rel.id = a.value;
            else if (a.name == "Type") rel.type = a.value;
            else if (a.name == "Target") rel.target = a.value;
            else if (a.name == "TargetMode") external = (a.value == "External");
        }
        if (!external) {
            rel.target = ResolveTarget(baseDir_, rel.target);
            found.push_back(std::move(rel));
        }
        return true;
    }
    bool End(std::string_view) override { return true; }
    void Text(const char*, int) override {}

private:
    std::string baseDir_;
};

// The workbook part: the date system and the sheets in order.
class WorkbookSink : public SaxSink {
public:
    // Stays false until the root element is seen; ReadWorkbook() uses that to tell a foreign file
    // from a damaged workbook.
    bool isWorkbook = false;
    bool date1904 = false;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id

    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        // The first element decides: any root other than workbook makes this return false.
        if (root_) {
            root_ = false;
            isWorkbook = name == "workbook";
            return isWorkbook;
        }
        if (name == "workbookPr") {
            for (int i = 0; i < count; ++i) {
                // The file may write a true value as "1" or as "true"; anything else leaves the
                // 1900 system.
                if (attrs[i].name == "date1904") date1904 = attrs[i].value == "1" || attrs[i].value == "true";
            }
        } else if (name == "sheet") {
            std::string sheetName, id;
            for (int i = 0; i < count; ++i) {
                // The element has a sheetId as well, but it is id that leads to the sheet's
                // relationship and so to its part.
                if (attrs[i].name == "name") sheetName = attrs[i].value;
                else if (attrs[i].name == "id") id = attrs[i].value;
            }
            sheets.emplace_back(std::move(sheetName), std::move(id));
        }
        return true;
    }
    bool End(std::string_view) override { return true; }
    void Text(const char*, int) override {}

private:
    bool root_ = true;
};

// Finds its parts by following relationships: package to workbook, workbook to sheets, styles and
// shared strings. The constructor reads the small parts; sheets and shared strings wait for
// OpenSheet().
class XlsxWorkbook : public Workbook {
public:
    XlsxWorkbook(const std::filesystem::path& file, const WorkbookLimits& limits)
        : zip_(std::make_shared<ZipArchive>(file)), limits_(limits) {
        // Used when the package has no relationships part or none that names the main document.
        std::string workbookPart = "xl/workbook.xml";
        for (const auto& rel : ReadRelationships("_rels/.rels", "")) {
            // Only the end of the type is compared, because the transitional and strict forms of
            // the format put different addresses before it.
            if (rel.type.ends_with("/officeDocument")) {
                workbookPart = rel.target;
                break;
            }
        }
        const auto index = zip_->Find(workbookPart);
        if (!index) {
            Fail(Kind::NotAWorkbook, WorkbookErrorText(Kind::NotAWorkbook, zip_->name()));
        }
        const std::string dir = DirOf(workbookPart);
        // For "xl/workbook.xml" dir is "xl/", which gives "xl/_rels/workbook.xml.rels".
        const std::string relsPart = dir + "_rels/" + workbookPart.substr(dir.size()) + ".rels";
        std::map<std::string, Relationship> rels;
        std::string stylesPart;
        for (auto& rel : ReadRelationships(relsPart, dir)) {
            if (rel.type.ends_with("/sharedStrings")) stringsPart_ = rel.target;
            if (rel.type.ends_with("/styles")) stylesPart = rel.target;
            // With an id given twice the later relationship stands, and so it does for the strings
            // and styles parts above.
            rels[rel.id] = rel;
        }
        ReadWorkbook(*index, workbookPart, rels);
        // stylesPart is still empty here if the workbook names no styles.
        styleKinds_ = ReadStyleKinds(*zip_, stylesPart, limits_);
    }

    WorkbookKind kind() const override { return WorkbookKind::Xlsx; }
    int WorksheetCount() const override { return static_cast<int>(sheets_.size()); }

    std::unique_ptr<SheetReader> OpenSheet(int number) override {
        if (number < 1 || number > WorksheetCount()) {
            Fail(Kind::SheetOutOfRange, "В книге нет листа с номером " + std::to_string(number) + ": " + zip_->name());
        }
        // Sheets are numbered from 1 by the caller and from 0 in the vector.
        const SheetInfo& sheet = sheets_[static_cast<std::size_t>(number - 1)];
        const auto index = zip_->Find(sheet.part);
        if (!index) Fail(Kind::Damaged, "Книга Excel повреждена (" + sheet.part + "): " + zip_->name());
        // Loaded with the first sheet and then shared by the later ones, so a book opened just to
        // count its sheets doesn't pay for its strings.
        if (!strings_) strings_ = LoadSharedStrings(*zip_, stringsPart_, limits_);
        return std::make_unique<XlsxSheet>(zip_, *index, sheet.part, strings_, styleKinds_, date1904_, limits_);
    }

private:
    std::vector<Relationship> ReadRelationships(const std::string& part, const std::string& baseDir) {
        const auto index = zip_->Find(part);
        // A package may lack this part; that means no relationships and is no error.
        if (!index) return {};
        RelationshipsSink sink(baseDir);
        SaxPart(*zip_, *index, part, limits_.maxSmallPartBytes, sink).ParseAll();
        // found is a member of a local object, which a plain return would copy.
        return std::move(sink.found);
    }

    void ReadWorkbook(zip_uint64_t index, const std::string& part, const std::map<std::string, Relationship>& rels) {
        // A binary workbook (.xlsb) or another kind of package (a text
        // document) is no workbook we can read.
        const auto notAWorkbook = [&] { Fail(Kind::NotAWorkbook, WorkbookErrorText(Kind::NotAWorkbook, zip_->name())); };
        // Judged by the name before parsing, as the binary form keeps its workbook in a .bin part
        // that the XML reader would report as damage.
        if (!AsciiLower(part).ends_with(".xml")) notAWorkbook();
        WorkbookSink sink;
        try {
            SaxPart(*zip_, index, part, limits_.maxSmallPartBytes, sink).ParseAll();
        } catch (const WorkbookError&) {
            // An error before a workbook root was seen means another kind of file; after it, the
            // workbook itself is damaged and the first error is passed on.
            if (!sink.isWorkbook) notAWorkbook();
            throw;
        }
        // Needed after a clean end too: a part with another root can finish without an exception.
        if (!sink.isWorkbook) notAWorkbook();
        date1904_ = sink.date1904;
        for (auto& [name, id] : sink.sheets) {
            // A sheet whose id has no relationship is left out as well. The numbers OpenSheet()
            // takes therefore count only the entries kept here, in workbook order.
            const auto it = rels.find(id);
            // Only worksheets count; chart and dialog sheets do not.
            if (it == rels.end() || !it->second.type.ends_with("/worksheet")) continue;
            sheets_.push_back({std::move(name), it->second.target});
        }
    }

    std::shared_ptr<const ZipArchive> zip_;
    WorkbookLimits limits_;
    std::vector<SheetInfo> sheets_;
    std::string stringsPart_;
    bool date1904_ = false;
    std::shared_ptr<const std::vector<NumberFormatKind>> styleKinds_;
    // Null until the first sheet is opened.
    std::shared_ptr<const SharedStrings> strings_;
};

}  // namespace

std::unique_ptr<Workbook> OpenXlsx(const std::filesystem::path& file, const WorkbookLimits& limits) {
    return std::make_unique<XlsxWorkbook>(file, limits);
}

}  // namespace platform::workbook_detail
