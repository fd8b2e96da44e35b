/*
 * Turns the styles part of a book into one NumberFormatKind per cell format, in the order of the
 * <xf> elements inside <cellXfs>. ReadStyleKinds streams the part through a SaxPart into a
 * StylesSink, which only gathers format codes by id and the id each cell format names. Kinds are
 * worked out after the parse has ended, because a code may stand later in the part than the
 * formats that use it.
 */
#include "platform/workbook/xlsx_styles.h"

#include "platform/workbook/xlsx_values.h"
#include "platform/workbook/xml_part.h"

#include <map>

namespace platform::workbook_detail {

namespace {

class StylesSink : public SaxSink {
public:
    std::map<long, std::string> codes;  // the book's own number formats
    std::vector<long> xfFormats;        // number format of each cell format
    bool tooMany = false;

    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        // Only <numFmts> holds the book's number formats; one inside a
        // differential format (<dxfs>, what a conditional format applies) is
        // no cell's format, whatever id it reuses.
        if (name == "numFmt" && inNumFmts_) {
            long id = -1;
            std::string code;
            for (int i = 0; i < count; ++i) {
                std::uint64_t u = 0;
                // The bound keeps the id small enough for the later casts to long and int. An id
                // that is no number or is too large leaves -1, and the code is dropped.
                if (attrs[i].name == "numFmtId" && ParseUnsigned(attrs[i].value, u) && u < 100000) {
                    id = static_cast<long>(u);
                } else if (attrs[i].name == "formatCode") {
                    code = attrs[i].value;
                }
            }
            // When an id is repeated, the last code wins.
            if (id >= 0) codes[id] = std::move(code);
        } else if (name == "numFmts") {
            inNumFmts_ = true;
        } else if (name == "cellXfs") {
            inCellXfs_ = true;
        } else if (name == "xf" && inCellXfs_) {
            // An <xf> without a usable numFmtId still gets an entry, with id 0, so that the
            // positions of the formats after it do not shift.
            long id = 0;
            for (int i = 0; i < count; ++i) {
                std::uint64_t u = 0;
                if (attrs[i].name == "numFmtId" && ParseUnsigned(attrs[i].value, u) && u < 100000) {
                    id = static_cast<long>(u);
                }
            }
            xfFormats.push_back(id);
            // Refusing the element stops the parse at entry 16,777,217; tooMany tells the caller
            // why.
            if (xfFormats.size() > (1u << 24)) {
                tooMany = true;
                return false;
            }
        }
        return true;
    }
    bool End(std::string_view name) override {
        if (name == "cellXfs") inCellXfs_ = false;
        if (name == "numFmts") inNumFmts_ = false;
        return true;
    }
    void Text(const char*, int) override {}

private:
    bool inCellXfs_ = false;
    bool inNumFmts_ = false;
};

}  // namespace

std::shared_ptr<const std::vector<NumberFormatKind>> ReadStyleKinds(const ZipArchive& zip, const std::string& part,
                                                                    const WorkbookLimits& limits) {
    std::vector<NumberFormatKind> kinds;
    const auto index = part.empty() ? std::nullopt : zip.Find(part);
    if (index) {
        StylesSink sink;
        SaxPart parser(zip, *index, part, limits.maxSmallPartBytes, sink);
        try {
            parser.ParseAll();
        } catch (const WorkbookError&) {
            // The parser reports a refusal by the sink as Damaged, so the flag is what tells an
            // oversized table from broken XML. TooLarge does not return.
            if (sink.tooMany) parser.TooLarge();
            throw;
        }
        kinds.reserve(sink.xfFormats.size());
        for (const long id : sink.xfFormats) {
            const auto it = sink.codes.find(id);
            // The book's own code goes first, even for a built-in id; a null pointer means that
            // the book defines none.
            kinds.push_back(ClassifyNumberFormat(static_cast<int>(id), it != sink.codes.end() ? &it->second : nullptr));
        }
    }
    return std::make_shared<const std::vector<NumberFormatKind>>(std::move(kinds));
}

}  // namespace platform::workbook_detail
