/*
 * Checks error recognition, parsing and flattening on small replies written inline. Cyrillic input
 * goes through ToCp1251 first because ParseRows takes Windows-1251 bytes, while the expected texts
 * stay in UTF-8, the form in which it returns them. Cut, blank and non-XML replies are covered as
 * well as regular ones.
 */
#include "monitor/core/site_reply.h"

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"

namespace monitor {
namespace {

TEST(SiteReply, ErrorRepliesIgnoreCaseAndSurroundingBlanks) {
    EXPECT_TRUE(IsErrorReply("Login error!"));
    EXPECT_TRUE(IsErrorReply("LOGIN ERROR!"));
    EXPECT_TRUE(IsErrorReply("Login error!\r\n"));
    EXPECT_TRUE(IsErrorReply("false table"));
    EXPECT_TRUE(IsErrorReply(" Non xml "));
    // The exclamation mark is part of the match, and the error must be the whole reply: the same
    // words inside an element do not count.
    EXPECT_FALSE(IsErrorReply("Login error"));
    EXPECT_FALSE(IsErrorReply("<r>Login error!</r>"));
    EXPECT_FALSE(IsErrorReply(""));
}

TEST(SiteReply, RowsFlattenWithRowNumbersAndNestedLeaves) {
    const std::string reply = platform::ToCp1251(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<orvalis>\n"
        "<row><id>1</id><name> Чай </name></row>\n"
        "<row><id>2</id><group><name>Кофе</name><name>второе</name></group></row>\n"
        "<row><id>3</id></row>\n</orvalis>");
    const auto rows = ParseRows(reply);
    // ASSERT stops the test here on a wrong count, so rows[1] below is not read out of range.
    ASSERT_EQ(rows.size(), 3u);
    // The group element gives no line of its own, and its two name leaves share the key name_1.
    // The blanks around the first name stay.
    const std::vector<std::string> expected{"id=1",        "name= Чай ", "id_1=2", "name_1=Кофе",
                                            "name_1=второе", "id_2=3"};
    EXPECT_EQ(FlattenRows(rows), expected);
    // Two lines carry this name; the first one wins.
    EXPECT_EQ(FindValue(FlattenRows(rows), "name_1"), "Кофе");
    EXPECT_EQ(FindValue(FlattenRows(rows), "id_9"), std::nullopt);
    EXPECT_EQ(rows[1].firstText, "2");
}

TEST(SiteReply, Windows1251WithoutDeclarationAndBrokenDocuments) {
    EXPECT_EQ(FlattenRows(ParseRows(platform::ToCp1251("<r><a><b>ёж</b></a></r>"))),
              std::vector<std::string>{"b=ёж"});
    // Cut in the middle: the rows read so far stay.
    const auto cut = ParseRows("<r><row><n>1</n></row><row><n>2</n></row><row><n>");
    // At least two, not exactly two, as the recovering parser may also keep the unfinished third
    // row.
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut[0].leaves[0].text, "1");
    EXPECT_EQ(cut[1].leaves[0].text, "2");
    EXPECT_TRUE(ParseRows("not xml at all").empty());
    // A byte the code page leaves unassigned does not end the document.
    const auto odd = ParseRows("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><row><a>x\x98y</a><b>2</b></row></r>");
    ASSERT_EQ(odd.size(), 1u);
    // The second leaf shows that parsing went on after the byte 0x98.
    ASSERT_EQ(odd[0].leaves.size(), 2u);
    EXPECT_EQ(odd[0].leaves[1].text, "2");
    EXPECT_TRUE(ParseRows("  \r\n").empty());
    // No entity from outside is ever read.
    const auto rows = ParseRows("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><row><a>&x;</a></row></r>");
    // The number of rows is left open; the check is only that no leaf holds text from the local
    // file.
    for (const auto& row : rows)
        for (const auto& leaf : row.leaves) EXPECT_EQ(leaf.text.find("root:"), std::string::npos);
}

TEST(SiteReply, RowWithoutElementsHasNoFirstText) {
    const auto rows = ParseRows("<r><row/><row><num>12</num></row></r>");
    // The empty row still counts, so the later row keeps its index 1.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].firstText.has_value());
    EXPECT_EQ(rows[1].firstText, "12");
}

}  // namespace
}  // namespace monitor
