/*
 * Builds small archives with libzip in a temporary directory and reads them back through
 * ZipArchive and PartStream. One test covers part lookup across letter case and folder separators,
 * the other the error kinds and the exact edge of the size cap. MakeZip() writes to one fixed
 * name, so a second call in the same directory replaces the first package.
 */
#include "platform/workbook/zip_part.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using platform::WorkbookError;
using platform::workbook_detail::PartStream;
using platform::workbook_detail::ZipArchive;

std::filesystem::path MakeZip(const testsupport::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto file = dir / "package.zip";
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, body] : entries) {
        // The source borrows the body's bytes, which libzip reads only in zip_close(), so the
        // entries must stay alive until then.
        zip_file_add(z, name.c_str(), zip_source_buffer(z, body.data(), body.size(), 0), ZIP_FL_ENC_RAW);
    }
    EXPECT_EQ(zip_close(z), 0);
    return file;
}

std::string ReadPart(const ZipArchive& zip, const std::string& part, std::uint64_t cap) {
    PartStream stream(zip, *zip.Find(part), part, cap);
    std::string out;
    // Small enough that a part takes several calls: the 11 bytes of "<workbook/>" need at least
    // two reads before the 0 at the end.
    char buf[7];
    for (;;) {
        const auto n = stream.Read(buf, sizeof buf);
        if (n < 0) stream.ThrowFailure();
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

TEST(ZipPart, PartsAreFoundWithoutCaseAndWithEitherSeparator) {
    testsupport::TempDir dir;
    const ZipArchive zip(MakeZip(dir, {{"xl/Workbook.xml", "<workbook/>"}, {"xl\\worksheets\\sheet1.xml", "<w/>"}}));
    EXPECT_EQ(ReadPart(zip, "XL/workbook.xml", 100), "<workbook/>");
    EXPECT_EQ(ReadPart(zip, "xl/worksheets/Sheet1.xml", 100), "<w/>");
    EXPECT_FALSE(zip.Find("xl/styles.xml").has_value());
}

TEST(ZipPart, ErrorsTellMissingForeignAndOversizedFiles) {
    testsupport::TempDir dir;
    using K = WorkbookError::Kind;
    const auto kindOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const WorkbookError& e) {
            return e.kind();
        }
        return K::SheetOutOfRange;  // no error
    };
    EXPECT_EQ(kindOf([&] { ZipArchive(dir / "missing.xlsx"); }), K::FileMissing);
    testsupport::WriteFile(dir / "text.xlsx", "not a zip at all");
    EXPECT_EQ(kindOf([&] { ZipArchive(dir / "text.xlsx"); }), K::NotAWorkbook);
    const ZipArchive zip(MakeZip(dir, {{"big.xml", std::string(1000, 'x')}}));
    // The declared 1000 bytes exceed 999, so the PartStream constructor throws before any Read().
    EXPECT_EQ(kindOf([&] { ReadPart(zip, "big.xml", 999); }), K::TooLarge);
    EXPECT_EQ(ReadPart(zip, "big.xml", 1000).size(), 1000u);
}

}  // namespace
