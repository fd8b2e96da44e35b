/*
 * Checks the card built from a product reply, the picture addresses and extensions it accepts, and
 * the text helpers that strip tags and wrap lines. Each test feeds literal input to free functions
 * and compares the results, so no site is contacted and the tests share no state.
 */
#include <gtest/gtest.h>

#include "monitor/core/html_text.h"
#include "monitor/core/product_card.h"

namespace monitor {
namespace {

TEST(ProductCard, PictureOnlyFromTheSitesOwnSchemeHostAndPort) {
    const struct {
        const char* site;
        const char* picture;
        const char* url;  // nullptr: not fetched
    } cases[] = {
        {"http://shop.ru", "/UserFiles/Image/a/b.jpg", "http://shop.ru/UserFiles/Image/a/b.jpg"},
        {"http://127.0.0.1:8080/t/x/none", " /UserFiles/b.png ", "http://127.0.0.1:8080/t/x/none/UserFiles/b.png"},
        {"http://shop.ru:80", "/a.jpg", "http://shop.ru:80/a.jpg"},
        {"http://shop.ru", "@evil.example/a.jpg", nullptr},
        {"http://shop.ru", ".evil.example/a.jpg", nullptr},
        {"http://shop.ru", ":8081/a.jpg", nullptr},
        {"http://shop.ru", "", nullptr},
        {"http://shop.ru", "/a b.jpg", nullptr},
        {"http://shop.ru", "a.jpg", nullptr},  // would make the host "shop.rua.jpg"
        {"http://shop.ru/", "/a.jpg", "http://shop.ru//a.jpg"},
        {"ftp://shop.ru", "/a.jpg", nullptr},
        {"shop.ru", "/a.jpg", nullptr},
    };
    for (const auto& c : cases) {
        const auto url = CardPictureUrl(c.site, c.picture);
        // An empty optional equals no string, so this comparison also fails when no address came
        // back.
        if (c.url) {
            EXPECT_EQ(url, c.url) << c.site << " " << c.picture;
        } else {
            // The streamed values are evaluated only when the check fails, that is when url holds
            // a value, so *url is not read from an empty optional.
            EXPECT_FALSE(url.has_value()) << c.site << " " << c.picture << " -> " << *url;
        }
    }
    EXPECT_EQ(ShownPictureExtension("/a/b.JPG"), "jpg");
    EXPECT_EQ(ShownPictureExtension("/a/b.png?x=1"), "png");
    EXPECT_FALSE(ShownPictureExtension("/a/b.gif"));
    EXPECT_FALSE(ShownPictureExtension("/a.b/c"));
}

TEST(ProductCard, FieldsFromTheReply) {
    // The names differ in case on purpose ("Name", "ED_IZM"), since the lookup must not depend on
    // it.
    const ProductCard card = CardFromReply({"ID=42", "Name=Чай", "description=<b>Крепкий</b> &quot;чай&quot;&nbsp;",
                                            "price=10", "price2=9", "price3=8", "baseinputvaluta= 2 ", "ED_IZM=шт",
                                            "pic_big= /UserFiles/Image/a/b.jpg "});
    EXPECT_EQ(card.name, "Чай");
    EXPECT_EQ(card.description, "Крепкий \"чай\"");  // the references decoded, then the markup taken out
    EXPECT_EQ(card.ed_izm, "шт");
    EXPECT_EQ(card.currencyId, "2");
    EXPECT_EQ(card.valuta, "руб.");
    EXPECT_EQ(card.picture, "/UserFiles/Image/a/b.jpg");
    // A currency that is more than an id is dropped whole; its leading "2" is not kept.
    EXPECT_EQ(CardFromReply({"baseinputvaluta=2 or 1=1"}).currencyId, "");
    const ProductCard shown = CardFromReply({"name=O&apos;Neill &amp;lt;1&amp;gt;", "uid=A&amp;B", "ed_izm=&#1096;&#1090;",
                                             "description=Tom &amp; Jerry &lt;b&gt;!&lt;/b&gt;"});
    // References are decoded once: "&amp;lt;" becomes "&lt;" and stays so.
    EXPECT_EQ(shown.name, "O'Neill &lt;1&gt;");
    EXPECT_EQ(shown.uid, "A&B");
    EXPECT_EQ(shown.ed_izm, "шт");
    EXPECT_EQ(shown.description, "Tom & Jerry !");
    EXPECT_EQ(CurrencyName({"name=&#8364; &amp; $"}), "€ & $");
    EXPECT_EQ(CurrencyName({"id=2"}), "");
}

TEST(HtmlText, StripTagsAndWrap) {
    EXPECT_EQ(StripTags("<b>слово</b>"), "слово");
    EXPECT_EQ(StripTags("&lt;b&gt;слово&lt;/b&gt;"), "слово");
    EXPECT_EQ(StripTags("a > b <i>c</i>"), "a > b <i>c</i>");  // the first ">" comes first: nothing goes
    // The hyphen stays on the first line, which is then exactly 8 characters long.
    EXPECT_EQ(WrapText("aaa bbb-ccc ddd", 8), "aaa bbb-\nccc ddd");
    // The width counts characters, not bytes: these letters take two bytes each in UTF-8.
    EXPECT_EQ(WrapText("абвгдежз", 3), "абв\nгде\nжз");
}

}  // namespace
}  // namespace monitor
