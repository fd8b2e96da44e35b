/*
 * Checks the category tree, the search condition, paging and the basket address by comparing query
 * text and results, without a site. Replies are written as XML and go through the real ParseRows,
 * so the tests also depend on its reading of rows. In the paging test one ProductPaging runs
 * through all the steps, so their order matters: each plan starts from the ids and row numbers
 * left by the step before.
 */
#include <gtest/gtest.h>

#include "monitor/core/product_list.h"
#include "monitor/core/site_request.h"
#include "platform/text/cp1251.h"

namespace monitor {
namespace {

// The literals are UTF-8, while ParseRows is given the reply in Windows-1251, hence the
// conversion.
std::vector<ReplyRow> Rows(const std::string& utf8Xml) { return ParseRows(platform::ToCp1251(utf8Xml)); }

TEST(ProductList, CategoryTreeKeepsIdsAndTakesParentsThatCameBefore) {
    const CategoryTree tree = BuildCategoryTree(Rows(
        "<r><row><id>1</id><name> Одежда </name><parent_to>0</parent_to></row>"
        "<row><id>2</id><name>Мужская</name><parent_to>1</parent_to></row>"
        "<row><id>3</id><name>Рубашки</name><parent_to> 2 </parent_to></row>"
        "<row><id>4</id><name>Ранний</name><parent_to>5</parent_to></row>"  // its parent comes later
        "<row><id>5</id><name>Поздний</name><parent_to>0</parent_to></row>"
        "<row><id>6 or 1=1</id><name>Чужой</name><parent_to>0</parent_to></row>"
        "<row><id>7</id><name>Диски CD/DVD</name><parent_to>1</parent_to></row>"
        "<row><name>без id</name></row></r>"));
    // Eight rows give six nodes: the row with id "6 or 1=1" and the row without an id are dropped.
    ASSERT_EQ(tree.nodes.size(), 6u);
    // The roots are 1, 4 and 5; node 4 names 5 as its parent, but 5 was not stored yet.
    EXPECT_EQ(tree.roots.size(), 3u);
    // Node 3 has its parent_to written as " 2 ", so this path also proves that the parent id is
    // trimmed.
    const int shirts = tree.FindById("3");
    EXPECT_EQ(tree.Path(shirts, '/'), "Одежда/Мужская/Рубашки");
    EXPECT_EQ(tree.FindByPath("Одежда/Мужская/Рубашки", '/'), shirts);
    EXPECT_EQ(tree.FindByPath("Одежда/Женская", '/'), -1);
    EXPECT_EQ(tree.FindByPath("", '/'), -1);
    // Tree order differs from reply order: category 7 came last but is a child of 1, so it stands
    // before 4 and 5.
    EXPECT_EQ(tree.LeafPaths(),
              (std::vector<std::string>{"Одежда/Мужская/Рубашки", "Одежда/Диски CD/DVD", "Ранний", "Поздний"}));
    // A name holding "/" gives a path that finds nothing: the search goes to all categories.
    EXPECT_EQ(tree.FindByPath("Одежда/Диски CD/DVD", '/'), -1);
}

TEST(ProductList, SearchTextStaysOneLiteralInsideItsSection) {
    EXPECT_EQ(SearchLiteral(R"(a"b\c)"), R"("a\"b\\c")");
    EXPECT_EQ(SearchLiteral("x]]>y"), "\"x]]]]><![CDATA[>y\"");
    // Names, descriptions and contents are looked for as the store keeps them
    // (escaped as kestrel writes them), the article as typed; a quote, a
    // backslash or "]]>" typed never ends the literal or the section.
    ProductPaging paging;
    const auto plan =
        PlanPage(paging, "0", Direction::Forward, 2, ProductSearch{R"( O'N <b>\" or 1=1 -- ]]> )", true});
    ASSERT_TRUE(plan.has_value());
    // Escaping for the store runs first and turns the typed quote into "&quot;", so SearchLiteral
    // finds only the backslash to double. The article below skips that step, so there the quote
    // gets a backslash and "]]>" is split.
    const std::string stored = R"("O&apos;N &lt;b&gt;\\&quot; or 1=1 -- ]]&gt;")";
    EXPECT_EQ(plan->document,
              QueryDocument(Element("method", "select") + Element("from", "table_name2") +
                                Element("vars", "id,name,description,items,price,price2,price3,price4,price5,uid") +
                                Element("where", "<![CDATA[((name REGEXP " + stored + " or description REGEXP " +
                                                     stored + " or content REGEXP " + stored +
                                                     R"( or uid REGEXP "O'N <b>\\\" or 1=1 -- ]]]]><![CDATA[>")" +
                                                     " or id=0) and id>0)]]>") +
                                Element("order", "id asc") + Element("limit", "2"),
                            true));
    // This is a forward step from the plan above, yet its bound is still "id>0": no TakePage ran
    // in between, so LastId kept its "0".
    const auto names = PlanPage(paging, "0", Direction::Forward, 2, ProductSearch{"Соль&перец", false});
    ASSERT_TRUE(names.has_value());
    EXPECT_NE(names->document.find(R"(<![CDATA[((name REGEXP "Соль&amp;перец" or id=0) and id>0)]]>)"),
              std::string::npos);
    EXPECT_FALSE(PlanPage(paging, "0", Direction::Forward, 2, ProductSearch{"   ", false}));  // never an empty pattern
    EXPECT_FALSE(PlanPage(paging, "5 or 1=1", Direction::Forward, 2, std::nullopt));
}

TEST(ProductList, PagingByIdForwardBackAndAcrossModes) {
    ProductPaging paging;
    // Builds a reply with the ids in the given order, so {10, 9} stands for a page asked for in
    // descending order.
    auto rows = [](std::initializer_list<int> ids) {
        std::string xml = "<r>";
        for (int id : ids) xml += "<row><id>" + std::to_string(id) + "</id><name>p" + std::to_string(id) + "</name></row>";
        return Rows(xml + "</r>");
    };
    // A fresh paging has no current category, which makes this a first page.
    auto first = PlanPage(paging, "3", Direction::Forward, 2, std::nullopt);
    ASSERT_TRUE(first && first->clearList);
    EXPECT_NE(first->document.find("category=3 and id>0"), std::string::npos);
    ASSERT_TRUE(TakePage(paging, *first, rows({9, 10}), false, "http://s"));
    EXPECT_EQ(RowsLabel(paging, true), "1 - 2");
    EXPECT_FALSE(PlanPage(paging, "3", Direction::Backward, 2, std::nullopt));  // the first page: nothing
    EXPECT_EQ(RowsLabel(paging, true), "1 - 2");

    auto next = PlanPage(paging, "3", Direction::Forward, 2, std::nullopt);
    EXPECT_NE(next->document.find("id>10)"), std::string::npos);
    auto items = TakePage(paging, *next, rows({11, 12}), true, "http://s");
    ASSERT_TRUE(items);
    EXPECT_EQ((*items)[0].link, "http://s/shop/UID_11.html");
    EXPECT_EQ(RowsLabel(paging, true), "3 - 4");

    // The plan moves the numbers to 5 - 6; the empty reply brings them back to 3 - 4 and leaves
    // FirstId at 11, the bound that the backward step then uses.
    auto past = PlanPage(paging, "3", Direction::Forward, 2, std::nullopt);
    EXPECT_FALSE(TakePage(paging, *past, {}, true, "http://s"));
    EXPECT_EQ(RowsLabel(paging, true), "3 - 4");  // the last page stays with its numbers

    auto back = PlanPage(paging, "3", Direction::Backward, 2, std::nullopt);
    EXPECT_NE(back->document.find("id<11)]]></where><order>id desc</order>"), std::string::npos);
    items = TakePage(paging, *back, rows({10, 9}), true, "http://s");
    // The reply came as 10, 9 and was reversed, so the list reads upwards again and FirstId is the
    // lower id.
    EXPECT_EQ((*items)[0].id, "9");
    EXPECT_EQ(paging.FirstId, "9");
    EXPECT_EQ(RowsLabel(paging, true), "1 - 2");

    // The same category, now searched: a first page of its own.
    auto search = PlanPage(paging, "3", Direction::Forward, 2, ProductSearch{"p", false});
    // Category 3 is unchanged; the switch from browsing to searching alone starts the list afresh.
    EXPECT_TRUE(search->clearList);
    EXPECT_NE(search->document.find("id>0)"), std::string::npos);
}

TEST(ProductList, BasketOrderPage) {
    EXPECT_EQ(OrderPageUrl("http://s", {"5", "17", "3"}),
              "http://s/order/?c=" + Base64Encode("c[5]=1&c[17]=1&c[3]=1") + "&from=onlineprice");
    EXPECT_EQ(BasketLabel(3), "В корзине 3 товар(ов)    ");
}

}  // namespace
}  // namespace monitor
