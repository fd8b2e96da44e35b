#include "kestrel/core/readers/input_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/kestrel/page_rule_cases.h"

namespace kestrel {
namespace {

TEST(InputKind, FromTheInputText) {
    using K = InputKind;
    struct Case { const char* text; InputKind kind; };
    const Case cases[] = {
        {"", K::Empty},
        {"   ", K::Empty},
        {"http://shop.example/yml.php", K::Yml},
        {"  HTTPS://shop.example/yml", K::Yml},
        {"C:\\prices\\price.xls", K::Excel},
        {"/home/u/price.XLSX", K::Excel},
        {"price.csv", K::Text},
        {"price.TXT ", K::Text},
        {"catalog.xml", K::Yml},
        {"archive.tar.gz", K::Other},
        {"/home/u.d/price", K::Other},
        {"price.jpeg", K::Other},
        {"price.xlsm", K::Excel},  // the run reads three letters of the extension
    };
    for (const Case& c : cases) EXPECT_EQ(InputKindOf(c.text), c.kind) << c.text;
    // The pages compare the whole extension.
    EXPECT_EQ(ClassifyInputFile("price.xlsm"), K::Other);
}

// The table of the input field's rules, one row per kind of text (the cases
// the window's test shares).
TEST(CheckInputFile, EnablesThePageControlsByInputKind) {
    for (const testing::InputFieldCase& r : testing::kInputFieldCases) {
        InputPageState s = CheckInputFile(r.text, false, false);
        SCOPED_TRACE(std::string(r.text));
        EXPECT_EQ(s.excelEnabled, r.excel);
        EXPECT_EQ(s.textEnabled, r.textFile);
        EXPECT_EQ(s.positionsEnabled, r.positions);
        EXPECT_EQ(s.gridEnabled, r.grid);
        EXPECT_EQ(s.pictureFolderEnabled, r.pictures);
        EXPECT_EQ(s.ymlSourceEnabled, r.ymlSource);
        EXPECT_EQ(s.ymlGroupVisible, r.ymlGroup);
        EXPECT_EQ(s.firstPositionCaption, r.firstCaption);
        EXPECT_EQ(s.lastPositionCaption, r.firstCaption == testing::kYmlCaption ? "Последняя позиция данных YML:"
                                                                               : "№ последней строки файла:");
    }
}

TEST(CheckInputFile, YmlPasswordAndSortBoxFollowSourceAndDelivery) {
    // The password shows only for an address and a store of the platform.
    EXPECT_TRUE(CheckInputFile("http://shop.example/", true, false).ymlPasswordVisible);
    EXPECT_FALSE(CheckInputFile("http://shop.example/", false, false).ymlPasswordVisible);
    EXPECT_FALSE(CheckInputFile("catalog.xml", true, false).ymlPasswordVisible);
    EXPECT_FALSE(CheckInputFile("price.xls", true, false).ymlPasswordVisible);
    // The random-order box only for an FTP delivery, and only with a YML input.
    EXPECT_TRUE(CheckInputFile("catalog.xml", false, true).sortYmlFilesEnabled);
    EXPECT_FALSE(CheckInputFile("catalog.xml", false, false).sortYmlFilesEnabled);
    EXPECT_FALSE(CheckInputFile("", false, true).ymlGroupVisible);
}

TEST(StripHttpPrefixes, RemovesEveryPrefixInAnyCase) {
    EXPECT_EQ(StripHttpPrefixes("HTTPS://shop.example/yml.php"), "shop.example/yml.php");
    EXPECT_EQ(StripHttpPrefixes("http://a/http://b"), "a/b");
    EXPECT_EQ(StripHttpPrefixes("Http://x/?u=https://y"), "x/?u=y");
    EXPECT_EQ(StripHttpPrefixes("C:\\price.xls"), "C:\\price.xls");
    EXPECT_EQ(StripHttpPrefixes(""), "");
}

}  // namespace
}  // namespace kestrel
