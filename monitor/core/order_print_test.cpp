/*
 * Checks the printed order from its values to the page the viewer shows. A shared sample order
 * goes through PrintValues and FillTemplate, and its goods rows are compared as exact text. One
 * test starts a step earlier, at BuildOrderView, so that unit prices come from detail lines as
 * they arrive. The logo test works in a temporary folder with directory links, since the answer
 * depends on where a path really leads.
 */
#include <gtest/gtest.h>

#include "monitor/core/order_print.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// Markup characters stand in the customer, company, address and a product name, so that a missed
// escape shows in any of them. Of datas only the date is expected on the page, not the time.
OrderView TestOrder() {
    OrderView v;
    v.uid = "A-17";
    v.datas = "15.11.2023  00:13:20";
    v.name = "Иван <script>alert(1)</script>";
    v.org_name = "ООО \"Рога & Копыта\"";
    v.mail = "a@b.ru";
    v.tel = "495 1234567";
    v.metod = "нал";
    v.adres = "Москва & область";
    v.discount = "5";
    // Values follow the field order of OrderViewRow: id, name, quantity, unit, sum, price. The
    // last row has the shape BuildOrderView gives a delivery: no id, quantity or unit, and the
    // same text as sum and price.
    v.rows = {{"2", "Чай <i>зелёный</i>", "2", "шт", "200", "100"},
              {"3", "Кофе", "1", "", "50,5", "50.5"},
              {"", "Курьер", "", "", "300", "300"}};
    // 200 + 50.5 + 300. Nothing computes the total here, so it and its text must be changed by
    // hand together with the rows.
    v.total = 550.5;
    v.totalText = "550,5";
    return v;
}

TEST(OrderPrint, PlaceholdersAreFilledOnceWithEscapedValues) {
    const auto values = PrintValues(TestOrder(), "/home/u/.local/share/MonitorOrvalis/Print/logo.png", ",");
    const std::string page = FillTemplate(
        "<h4>Заказ №&nbsp;@num@&nbsp;от&nbsp;@date@</h4>\r\n"
        "<td>@tel_code@ @tel_name@</td>\r\n"
        "@name_person@|@org_name@|@adr_name@|@unknown@|@logo@\r\n"
        "Всего наименований @item@, на сумму @total@ @currency@ @discount@%\r\n"
        "@totaltext@\n",
        values);
    // "@item@" is 2 + 1 = 3, as the delivery has no quantity to add. "@tel_code@" is known but
    // empty, hence the blank before the number, while "@unknown@" stays as written.
    EXPECT_EQ(page,
              "<h4>Заказ №&nbsp;A-17&nbsp;от&nbsp;15.11.2023</h4>\r\n"
              "<td> 495 1234567</td>\r\n"
              "Иван &lt;script&gt;alert(1)&lt;/script&gt;|ООО &quot;Рога &amp; Копыта&quot;|Москва &amp; область|"
              "@unknown@|logo.png\r\n"
              "Всего наименований 3, на сумму 550,5  руб. 5%\r\n"
              "Пятьсот пятьдесят  рублей 50 копеек\n");
    // A value holding a placeholder is not filled again.
    auto tricky = TestOrder();
    tricky.name = "@num@";
    EXPECT_EQ(FillTemplate("@name_person@ @num@", PrintValues(tricky, "", ",")), "@num@ A-17");
    // The extra "@" in front keeps the known name behind it from being filled, and "a@b" has no
    // closing "@", so the text comes back unchanged.
    EXPECT_EQ(FillTemplate("@@num@ a@b", PrintValues(tricky, "", ",")), "@@num@ a@b");
    // A setting of blanks counts as no logo. The key must still be there, because at() throws on a
    // missing one.
    EXPECT_EQ(PrintValues(tricky, "  ", ",").at("@logo@"), "");
}

TEST(OrderPrint, GoodsRowsWithUnitPricesAndDashes) {
    const CartRows rows = BuildCartRows(TestOrder(), ",");
    EXPECT_EQ(rows.quantity, 3);
    // The first cell is the row's position from 1, not the id, which is 2, 3 and empty here. Empty
    // units and quantities become "-", and the price "50.5" is rewritten with the comma.
    EXPECT_EQ(rows.html,
              "<tr class=tablerow>\r\n<td class=tablerow>1</td><td class=tablerow>Чай &lt;i&gt;зелёный&lt;/i&gt;</td>"
              "<td class=tablerow>шт</td><td class=tablerow>2</td><td class=tablerow>100</td>"
              "<td class=tableright>200</td>\r\n</tr>\r\n"
              "<tr class=tablerow>\r\n<td class=tablerow>2</td><td class=tablerow>Кофе</td>"
              "<td class=tablerow>-</td><td class=tablerow>1</td><td class=tablerow>50,5</td>"
              "<td class=tableright>50,5</td>\r\n</tr>\r\n"
              "<tr class=tablerow>\r\n<td class=tablerow>3</td><td class=tablerow>Курьер</td>"
              "<td class=tablerow>-</td><td class=tablerow>-</td><td class=tablerow>300</td>"
              "<td class=tableright>300</td>\r\n</tr>\r\n");
}

TEST(OrderPrint, UnitPricesAreTheLinesOwnPricesWrittenAsTheSums) {
    // The first line's sum has one decimal, the prices two: each price is printed whole.
    std::vector<OrderDetailRecord> details;
    // Every line carries the same delivery, yet BuildOrderView takes it from the last line only,
    // so one delivery row is expected. order_index keeps its default, which has to match the
    // position 0 asked for below.
    auto line = [&details](const char* id, const char* num, const char* price) {
        OrderDetailRecord r;
        r.id = id;
        r.num = num;
        r.price = price;
        r.place = "Курьер";
        r.place_price = "300.5";
        details.push_back(r);
    };
    line("1", "2", "50.25");
    line("2", "3", "33.33");
    line("3", "", "7");   // no quantity: the sum is 0, the price still the line's
    line("4", "1", " ");  // no price
    // An exponent is accepted as a number: 1e1 is 10, and 4 x 10 gives the sum 40.
    line("5", "4", "1e1");
    const auto built = BuildOrderView(details, 0, nullptr, ",");
    ASSERT_TRUE(built.view.has_value()) << built.error;
    const std::string html = BuildCartRows(*built.view, ",").html;
    struct Case {
        const char* price;  // the unit price cell
        const char* sum;    // the line sum cell
    };
    // 2 x 50.25 = 100.5 and 3 x 33.33 = 99.99. In the delivery row the sum cell keeps the text as
    // sent, "300.5", and only the price cell gets the comma.
    const Case cases[] = {{"50,25", "100,5"}, {"33,33", "99,99"}, {"7", "0"}, {"-", "0"}, {"10", "40"}, {"300,5", "300.5"}};
    std::size_t at = 0;
    for (const Case& c : cases) {
        const std::string cells = std::string("<td class=tablerow>") + c.price + "</td><td class=tableright>" + c.sum +
                                  "</td>\r\n</tr>";
        // Searching on from the end of the last match makes the order of the rows part of the
        // check; the test after the loop then proves that no further row follows.
        const std::size_t found = html.find(cells, at);
        ASSERT_NE(found, std::string::npos) << cells << "\n" << html;
        at = found + cells.size();
    }
    EXPECT_EQ(html.find("<tr", at), std::string::npos);
    // A delivery without a price has no price cell, as a row without a sum.
    OrderView noPrice;
    noPrice.rows = {{"", "Самовывоз", "", "", "", ""}};
    EXPECT_EQ(BuildCartRows(noPrice, ",").html,
              "<tr class=tablerow>\r\n<td class=tablerow>1</td><td class=tablerow>Самовывоз</td>"
              "<td class=tablerow>-</td><td class=tablerow>-</td><td class=tableright></td>\r\n</tr>\r\n");
}

// Only a logo copy the program made is the program's to delete.
TEST(OrderPrint, LogoCopiesAreTheLogoFilesOfThePrintFolderOnly) {
    testsupport::TempDir dir;
    const auto print = dir / "Print";
    std::filesystem::create_directories(print / "sub");
    std::filesystem::create_directories(dir / "elsewhere");
    // One link leads out of the print folder and the other back to it under a different name, so
    // comparing the paths as written would give the wrong answer for both.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
    std::filesystem::create_directory_symlink(print, dir / "print link");
    // The chosen picture is never created, so the name must come from the path's text alone.
    EXPECT_EQ(LogoCopyFor(print, "/home/u/Мой Logo.PNG"), print / "logo.png");
    const struct {
        std::filesystem::path file;
        bool own;
    } cases[] = {
        {print / "logo.png", true},
        {print / "logo.jpg", true},
        {print / "sub" / ".." / "logo.gif", true},
        {dir / "print link" / "logo.png", true},  // the same folder by another way
        {print / "order.tpl", false},              // the print template
        {print / "logo", false},
        {print / "my logo.png", false},
        {print / "sub" / "logo.png", false},
        {print / ".." / "logo.png", false},
        {dir / "elsewhere" / "logo.png", false},   // the user's own picture
        {dir / "link" / "logo.png", false},
        {"/home/u/Pictures/logo.png", false},
        {"", false},
    };
    // Only the folders exist, not the listed files, so IsLogoCopy has to answer for a file that is
    // not there.
    for (const auto& c : cases) EXPECT_EQ(IsLogoCopy(c.file, print), c.own) << c.file;
}

TEST(OrderPrint, HtmlEscapeEscapesEveryMarkupCharacter) {
    // The view's texts are already decoded: "&amp;" there is what the page must show.
    EXPECT_EQ(HtmlEscape("a &amp; b &#169; & c <'>\""), "a &amp;amp; b &amp;#169; &amp; c &lt;&#39;&gt;&quot;");
}

TEST(OrderPrint, TheViewerPageHasNoScriptsServerCodeOrPrintButtons) {
    const std::string page = FillTemplate(DefaultOrderTemplate(), PrintValues(TestOrder(), "", ","));
    const std::string shown = PageForViewer(page);
    // The closing quote in "nonprint\"" matches the class attribute of the button blocks but not
    // the style rule ".nonprint {", which is expected to stay.
    for (const char* gone : {"<script", "NoFoto(img)", "<?php", "Распечатать", "nonprint\"", "@total@", "@cart@"})
        EXPECT_EQ(shown.find(gone), std::string::npos) << gone;
    // "М.П." stands in a div without that class, so finding it shows that other blocks survive the
    // removal.
    for (const char* kept : {"Заказ №&nbsp;A-17", "Главный бухгалтер", "М.П.", "Пятьсот пятьдесят",
                             ".nonprint { display: none; }", "</html>"})
        EXPECT_NE(shown.find(kept), std::string::npos) << kept;
    // The filled page still has its buttons; taking them out is the work of PageForViewer, not of
    // FillTemplate.
    EXPECT_NE(page.find("Распечатать"), std::string::npos);
    EXPECT_EQ(shown.find("<img"), std::string::npos);  // no logo: no picture
    const std::string withLogo =
        PageForViewer(FillTemplate(DefaultOrderTemplate(), PrintValues(TestOrder(), "/x/Print/logo.png", ",")));
    EXPECT_NE(withLogo.find("<img src=\"logo.png\""), std::string::npos);
}

}  // namespace
}  // namespace monitor
