// Opening a workbook: its kind from its first bytes, then the reader of that kind.
#include "platform/workbook/workbook.h"

#include "platform/text/text.h"
#include "platform/workbook/workbook_internal.h"

#include <cstring>
#include <fstream>

namespace platform {

namespace {

constexpr unsigned char kZipMagic[4] = {'P', 'K', 0x03, 0x04};
constexpr unsigned char kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// A BIFF2-4 worksheet written without a compound file starts with its BOF
// record: id 0x0009, 0x0209 or 0x0409 and a short length.
bool IsBareBiff(const unsigned char* head, std::streamsize got) {
    if (got < 4 || head[0] != 0x09 || (head[1] != 0x00 && head[1] != 0x02 && head[1] != 0x04)) return false;
    const int length = head[2] | (head[3] << 8);
    return length >= 4 && length <= 16;
}

// What a file that is no workbook looks like, for a message that tells the
// user what to do: a web page or a 2003 XML spreadsheet saved as ".xls".
WorkbookError::Kind SniffText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    head = AsciiLower(head);
    if (head.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string::npos ||
        head.find("progid=\"excel.sheet\"") != std::string::npos) {
        return WorkbookError::Kind::XmlSpreadsheet;
    }
    if (head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos ||
        head.find("<table") != std::string::npos || head.rfind("mime-version:", 0) == 0) {
        return WorkbookError::Kind::WebPage;
    }
    return WorkbookError::Kind::NotAWorkbook;
}

}  // namespace

WorkbookKind DetectWorkbookKind(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file)) {
        throw WorkbookError(WorkbookError::Kind::FileMissing,
                            WorkbookErrorText(WorkbookError::Kind::FileMissing, file.string()));
    }
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = in.gcount();
    if (got >= 4 && std::memcmp(head, kZipMagic, 4) == 0) return WorkbookKind::Xlsx;
    if (got >= 8 && std::memcmp(head, kOle2Magic, 8) == 0) return WorkbookKind::Xls;
    if (IsBareBiff(head, got)) return WorkbookKind::Xls;
    return WorkbookKind::Unknown;
}

std::unique_ptr<Workbook> Workbook::Open(const std::filesystem::path& file, const WorkbookLimits& limits) {
    switch (DetectWorkbookKind(file)) {
        case WorkbookKind::Xlsx: return workbook_detail::OpenXlsx(file, limits);
        case WorkbookKind::Xls: return workbook_detail::OpenXls(file, limits);
        case WorkbookKind::Unknown: break;
    }
    const auto kind = SniffText(file);
    throw WorkbookError(kind, WorkbookErrorText(kind, file.string()));
}

}  // namespace platform
