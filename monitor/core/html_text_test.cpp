/*
 * Tests the decoding of character references twice over: a table runs single strings through
 * DecodeCharacterReferences, then one doubly escaped text goes through ParseRows and the
 * converters for visitors, carts, orders, categories and products. ParseRows takes off the XML
 * layer and the converter must take off the HTML layer. A field that is decoded too seldom or too
 * often therefore differs from the one expected text.
 */
#include "monitor/core/html_text.h"

#include <gtest/gtest.h>

#include "monitor/core/cart_poll.h"
#include "monitor/core/order_poll.h"
#include "monitor/core/product_list.h"
#include "monitor/core/site_request.h"
#include "monitor/core/visitor_poll.h"
#include "platform/text/cp1251.h"

namespace monitor {
namespace {

TEST(HtmlText, CharacterReferencesAreDecodedOnce) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"O&apos;Neill", "O'Neill"},
        {"&amp; &quot; &lt; &gt; &apos;", "& \" < > '"},
        {"&amp;lt;", "&lt;"},  // once: what it gave is not read again
        {"&amp;amp;", "&amp;"},
        {"&#39;&#x27;&#X27;", "'''"},
        {"&#171;Утро&#187; &#8470;&#x1F600;", "«Утро» №\U0001F600"},
        {"&#1090;&#1077;&#1089;&#1090;", "тест"},
        {"a&b &c; &nbsp; &AMP; &Amp;", "a&b &c; &nbsp; &AMP; &Amp;"},  // other names stay
        {"&amp &lt", "&amp &lt"},                                        // no ";": no reference
        {"&#; &#x; &#12a; &#xZ1;", "&#; &#x; &#12a; &#xZ1;"},
        {"&#0; &#1; &#x7F; &#150; &#xD800; &#x110000; &#99999999999;",
         "&#0; &#1; &#x7F; &#150; &#xD800; &#x110000; &#99999999999;"},  // no character, or a control one
        {"&#9;&#10;&#13;", "\t\n\r"},
        {"&&amp;;", "&&;"},
        {"end &", "end &"},
        {"&#x00000041;", "A"},
    };
    // The input is streamed into the message because the cases share this one line; a failure then
    // names its case, and the cases after it still run.
    for (const Case& c : cases) EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << c.in;
}

// The store's texts are HTML-escaped in its tables, and its reply escapes them
// again as XML: "O&apos;Neill" arrives as "O&amp;apos;Neill". Every place where
// a reply becomes what a window shows decodes them once.
TEST(HtmlText, EveryReplyThatBecomesDisplayTextIsDecodedOnce) {
    // After the XML layer this reads "O&apos;Neill &amp;lt;b&amp;gt;", and one decoding gives the
    // text in shown. A second decoding would turn "&lt;b&gt;" into "<b>" and fail the comparison.
    const std::string name = "O&amp;apos;Neill &amp;amp;lt;b&amp;amp;gt;";  // as the reply's XML holds it
    const std::string shown = "O'Neill &lt;b&gt;";
    // Puts name in place of each "@" and converts the reply to windows-1251 before it is parsed,
    // as the test source itself is UTF-8.
    auto rows = [&name](const std::string& row) {
        return ParseRows(platform::ToCp1251("<r><row>" + ReplaceAll(row, "@", name) + "</row></r>"));
    };

    const auto visitors = StatRecordsFromRows(rows("<ip>1.2.3.4</ip><referer>@</referer><user_agent>@</user_agent>"));
    ASSERT_EQ(visitors.size(), 1u);
    EXPECT_EQ(visitors[0].referer, shown);
    EXPECT_EQ(visitors[0].user_agent, shown);

    // The unit checks numeric references through both layers: "&amp;#1096;" becomes "&#1096;" in
    // the XML step and then "ш".
    const auto carts = CartRecordsFromRows(
        rows("<id>5</id><ip>1.2.3.4</ip><user>@</user><name>@</name><ed_izm>&amp;#1096;&amp;#1090;</ed_izm>"));
    ASSERT_EQ(carts.size(), 1u);
    EXPECT_EQ(carts[0].user, shown);
    EXPECT_EQ(carts[0].name, shown);
    EXPECT_EQ(carts[0].ed_izm, "шт");

    const auto orders = OrderRecordsFromRows(rows("<id>7</id><uid>A&amp;amp;1</uid><name>@</name><adres>@</adres>"), 0);
    ASSERT_TRUE(orders && orders->size() == 1u);
    EXPECT_EQ((*orders)[0].uid, "A&1");
    EXPECT_EQ((*orders)[0].name, shown);
    EXPECT_EQ((*orders)[0].adres, shown);
    // AddOrderLines writes org_name into the listed order as well, so the set needs an order at
    // index 0 before the call.
    OrderSet set;
    set.orders = *orders;
    // The phone is joined from two leaves, and tel_name takes its own path through the decoder:
    // "2&amp;amp;3" becomes "2&3" and is put after "(1)".
    ASSERT_TRUE(AddOrderLines(
        set, 0, rows("<id>3</id><name>@</name><org_name>@</org_name><place>@</place><tel_code>(1)</tel_code>"
                     "<tel_name>2&amp;amp;3</tel_name><metod>@</metod>"),
        0));
    ASSERT_EQ(set.details.size(), 1u);
    EXPECT_EQ(set.details[0].name, shown);
    EXPECT_EQ(set.details[0].org_name, shown);
    EXPECT_EQ(set.details[0].place, shown);
    EXPECT_EQ(set.details[0].tel, "(1) 2&3");
    EXPECT_EQ(set.details[0].metod, shown);
    EXPECT_EQ(set.orders[0].org_name, shown);

    const CategoryTree tree = BuildCategoryTree(rows("<id>1</id><name>@</name><parent_to>0</parent_to>"));
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].text, shown);

    // TakePage works on a paging and the plan made from it, so PlanPage has to run first and
    // succeed.
    ProductPaging paging;
    const auto plan = PlanPage(paging, "0", Direction::Forward, 10, std::nullopt);
    ASSERT_TRUE(plan);
    const auto items =
        TakePage(paging, *plan, rows("<id>9</id><name>@</name><description>@</description><uid>@</uid>"), false, "http://s");
    ASSERT_TRUE(items && items->size() == 1u);
    EXPECT_EQ((*items)[0].name, shown);
    EXPECT_EQ((*items)[0].description, shown);
    EXPECT_EQ((*items)[0].uid, shown);
    EXPECT_EQ((*items)[0].id, "9");
}

}  // namespace
}  // namespace monitor
