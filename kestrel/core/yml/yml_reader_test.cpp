/*
 * Feeds small catalogues to ReadYmlBytes and ReadYmlFile and checks the records handed over, the
 * counts in the result and the exact message texts. Many documents are put together from
 * Catalogue(), a fixed head with three categories, and Offer(), one short offer; Recorder keeps
 * what the reader delivers. Two kinds of failure are told apart: a refused document comes back as
 * a result with malformed set, while an overlong value or a bad window position is thrown as
 * PriceListError. Line numbers in the expected messages count the lines these helpers write, so a
 * line added to a helper changes them.
 */
#include "kestrel/core/yml/yml_reader.h"

#include <gtest/gtest.h>

#include "kestrel/core/readers/price_list_rows.h"
#include "platform/text/cp1251.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

// Moves each record into a vector, as the interface allows for offers, so the checks can look at
// them once the reading is over. With stopAfterOffers at -1 Continue() keeps answering true; set
// to 2, it answers false as soon as two offers are stored, since 2 < 2 does not hold.
class Recorder : public YmlReadHandler {
public:
    std::vector<YmlCategory> categories;
    std::vector<YmlOffer> offers;
    int continues = 0;
    int stopAfterOffers = -1;
    void Category(YmlCategory c) override { categories.push_back(std::move(c)); }
    void Offer(YmlOffer& o) override { offers.push_back(std::move(o)); }
    bool Continue() override {
        ++continues;
        return stopAfterOffers < 0 || static_cast<int>(offers.size()) < stopAfterOffers;
    }
};

std::string Catalogue(const std::string& offers, const std::string& head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                                           "<!DOCTYPE yml_catalog SYSTEM \"shops.dtd\">\n") {
    return head +
           "<yml_catalog date=\"2024-03-05 10:00\"><shop><name>Магазин</name>\n"
           "<categories>\n"
           "  <category id=\"3\">Обувь</category>\n"
           "  <category id=\"12\" parentId=\"3\">Shoes, boots</category>\n"
           "  <category id=\"13\" parentId=\"\">Сапоги</category>\n"
           "</categories>\n<offers>\n" +
           offers + "</offers></shop></yml_catalog>\n";
}

// The text ends with a line break, so each offer built here fills one line and the next begins on
// the following one. The price is ten times the id: offer 3 costs 30.
std::string Offer(int id) {
    return "<offer id=\"" + std::to_string(id) + "\" available=\"true\"><name>Товар " + std::to_string(id) +
           "</name><price>" + std::to_string(id * 10) + "</price><categoryId>3</categoryId></offer>\n";
}

TEST(YmlReader, ReadsCategoriesAndOffersAsRecords) {
    // The first offer holds the awkward input together: blanks around the id, two pictures, a
    // second name, CDATA between pieces of text and a character reference for CR. The second has
    // only an id and a name, both with escaped characters, so its price must come out empty.
    const std::string text = Catalogue(
        "<offer id=\" A-1 \" available=\"true\">\n"
        "  <url>http://shop.example/a1</url>\n"
        "  <price>1 250,50</price>\n"
        "  <categoryId>12</categoryId>\n"
        "  <picture>http://shop.example/img/a1.jpg</picture>\n"
        "  <picture>http://shop.example/img/a1_2.jpg</picture>\n"
        "  <name>Boots, red\t\"best\"</name>\n"
        "  <name>second name is ignored</name>\n"
        "  <description>\n    Part one, <![CDATA[<b>two</b>]]>&#13;\r\n three&amp;four\n  </description>\n"
        "</offer>\n"
        "<offer id=\"B&amp;2\"><name>&lt;Кружка&gt;</name></offer>\n");
    Recorder r;
    const YmlReadResult result = ReadYmlBytes(text, {}, r);
    EXPECT_EQ(result.messages, "");
    EXPECT_FALSE(result.malformed);
    EXPECT_EQ(result.offersSeen, 2);
    EXPECT_EQ(result.offersTaken, 2);
    // A missing parentId and an empty one both give the parent "0". The comma in "Shoes, boots"
    // becomes a point, just as in the offers' fields.
    EXPECT_EQ(r.categories, (std::vector<YmlCategory>{{"3", "Обувь", "0"}, {"12", "Shoes. boots", "3"}, {"13", "Сапоги", "0"}}));
    ASSERT_EQ(r.offers.size(), 2u);
    const YmlOffer& a = r.offers[0];
    EXPECT_EQ(a.id, "A-1");
    // A tab and a quote stay inside the field; commas become points.
    EXPECT_EQ(a.name, "Boots. red\t\"best\"");
    // Text and CDATA pieces gathered into one value; CR a blank, LF gone.
    EXPECT_EQ(a.description, "Part one. <b>two</b>  three&four");
    EXPECT_EQ(a.price, "1 250.50");
    EXPECT_EQ(a.categoryId, "12");
    EXPECT_EQ(a.pictures, (std::vector<std::string>{"http://shop.example/img/a1.jpg", "http://shop.example/img/a1_2.jpg"}));
    EXPECT_EQ(r.offers[1].id, "B&2");
    EXPECT_EQ(r.offers[1].name, "<Кружка>");
    EXPECT_EQ(r.offers[1].price, "");
}

TEST(YmlReader, ReadsAWindows1251Catalogue) {
    // The text is turned into Windows-1251 bytes to match the encoding its XML declaration names,
    // while the expected values below stay UTF-8: the reader has to convert what it hands over.
    const std::string text = platform::ToCp1251(
        Catalogue("<offer id=\"7\"><name>Чайник «Ветер»</name><description>Ёмкость 2 л</description></offer>",
                  "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!DOCTYPE yml_catalog SYSTEM \"shops.dtd\">\n"));
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "c.xml", text);
    Recorder r;
    const YmlReadResult result = ReadYmlFile(dir / "c.xml", {}, r);
    EXPECT_EQ(result.messages, "");
    ASSERT_EQ(r.offers.size(), 1u);
    EXPECT_EQ(r.offers[0].name, "Чайник «Ветер»");
    EXPECT_EQ(r.offers[0].description, "Ёмкость 2 л");
    EXPECT_EQ(r.categories[0].name, "Обувь");
}

TEST(YmlReader, TakesTheOfferWindowAndStopsAfterIt) {
    std::string offers;
    for (int i = 1; i <= 9; ++i) offers += Offer(i);
    struct Case {
        std::string first, last;
        std::vector<std::string> ids;
        int seen;
    };
    // Blanks around a position are ignored and 0 works like 1. A last position ends the reading
    // one offer later: 3 to 5 gives offersSeen 6, and 0 to 2 gives 3. With no last position the
    // reader goes through all nine, even if the first position, 10, lies past the end.
    const Case cases[] = {
        {"3", "5", {"3", "4", "5"}, 6},  // stops at the closing tag of offer 6
        {"", "", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 9},
        {"8", "", {"8", "9"}, 9},
        {" 0 ", " 2", {"1", "2"}, 3},
        {"10", "", {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + ".." + c.last);
        Recorder r;
        const YmlReadResult result = ReadYmlBytes(Catalogue(offers), {c.first, c.last}, r);
        std::vector<std::string> ids;
        for (const YmlOffer& o : r.offers) ids.push_back(o.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(result.offersSeen, c.seen);
        EXPECT_EQ(result.offersTaken, static_cast<int>(c.ids.size()));
        EXPECT_FALSE(result.malformed);
        // Ending after the window is a normal end; stopped is kept for a handler that answered
        // false.
        EXPECT_FALSE(result.stopped);
    }
    Recorder r;
    EXPECT_THROW(ReadYmlBytes(Catalogue(offers), {"x", ""}, r), PriceListError);
}

TEST(YmlReader, ChecksTheDoctypeRoot) {
    struct Case {
        std::string head;
        std::string messages;
    };
    // The root name is compared without regard to letter case. A wrong root adds a message but
    // does not make the document malformed in the sense of ending it: the one offer still arrives.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE YML_Catalog SYSTEM \"shops.dtd\">\n", ""},
        {"<?xml version=\"1.0\"?>\n", ""},  // no DOCTYPE: no test
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE price SYSTEM \"price.dtd\">\n", std::string(kYmlWrongFormatMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        Recorder r;
        const YmlReadResult result = ReadYmlBytes(Catalogue(Offer(1), c.head), {}, r);
        EXPECT_EQ(result.messages, c.messages);
        EXPECT_EQ(r.offers.size(), 1u);  // the reading goes on
    }
}

TEST(YmlReader, LoadsNothingFromOutside) {
    testsupport::TempDir dir;
    // This DTD exists and does declare inner, so "&inner;" coming out as written shows that the
    // file was not loaded. The other reference, nbsp, has no declaration in either place.
    testsupport::WriteFile(dir / "shops.dtd", "<!ENTITY inner \"FROM-DTD\">");
    // A document type with declarations, none of them an entity, and an
    // external DTD that is never read.
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE yml_catalog SYSTEM \"" + (dir / "shops.dtd").string() + "\" [\n"
        "  <!ELEMENT yml_catalog ANY>\n"
        "  <!-- a comment -->\n"
        "]>\n"
        "<yml_catalog><shop><offers><offer id=\"1\"><name>[&inner;|&nbsp;]</name></offer>"
        "</offers></shop></yml_catalog>";
    Recorder r;
    const YmlReadResult result = ReadYmlBytes(text, {}, r);
    EXPECT_EQ(result.messages, "");
    EXPECT_FALSE(result.malformed);
    ASSERT_EQ(r.offers.size(), 1u);
    // Entities declared nowhere stay as written.
    EXPECT_EQ(r.offers[0].name, "[&inner;|&nbsp;]");
}

TEST(YmlReader, RefusesADocumentThatDeclaresAnEntity) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "secret.txt", "TOP-SECRET");
    // The server answers each request with an entity declaration, so a reader that went to the
    // network would get a usable reply. The check at the end wants its list of requests empty.
    testsupport::HttpTestServer server([](const testsupport::HttpRequest&) {
        return testsupport::MakeReply(200, "<!ENTITY net \"FROM-NET\">");
    });
    // One entity of 1 000 characters referenced 200 times in every offer's
    // name: a small file that would expand without bound.
    std::string bomb;
    // Each name refers to the entity 200 times and there are 50 offers, so full expansion would
    // give 1 000 x 200 x 50 = 10 000 000 characters.
    for (int i = 0; i < 200; ++i) bomb += "&big;";
    std::string offers;
    for (int i = 1; i <= 50; ++i)
        offers += "<offer id=\"" + std::to_string(i) + "\"><name>" + bomb + "</name></offer>\n";
    const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE yml_catalog [\n";
    struct Case {
        std::string declarations;
        std::string offers;
    };
    const Case cases[] = {
        {"  <!ENTITY big \"" + std::string(1000, 'x') + "\">\n", offers},
        {"  <!ENTITY own \"своё\">\n", "<offer id=\"1\"><name>&own;</name></offer>"},
        {"  <!ENTITY xfile SYSTEM \"file://" + (dir / "secret.txt").string() + "\">\n",
         "<offer id=\"1\"><name>&xfile;</name></offer>"},
        {"  <!ENTITY % pnet SYSTEM \"" + server.Url("/dtd") + "\">\n  %pnet;\n", ""},
        {"  <!NOTATION gif SYSTEM \"image/gif\">\n  <!ENTITY pic SYSTEM \"" + server.Url("/a.gif") + "\" NDATA gif>\n", ""},
    };
    for (const Case& c : cases) {
        // The first declaration is over 1 000 characters long; the first 40 are enough to tell the
        // five cases apart in a failure report.
        SCOPED_TRACE(c.declarations.substr(0, 40));
        const std::string text = head + c.declarations + "]>\n<yml_catalog><shop><offers>" + c.offers +
                                 "</offers></shop></yml_catalog>";
        Recorder r;
        const YmlReadResult result = ReadYmlBytes(text, {}, r);
        EXPECT_TRUE(result.malformed);
        const int line = c.declarations.starts_with("  <!NOTATION") ? 4 : 3;
        EXPECT_EQ(result.messages, "Файл не является правильным yml-файлом (ошибка в строке " + std::to_string(line) +
                                       "); чтение остановлено.");
        EXPECT_TRUE(r.offers.empty());
    }
    EXPECT_TRUE(server.Requests().empty());
}

// A name of words, `chars` characters long, ending in a letter.
std::string LongText(std::size_t chars) {
    std::string text;
    while (text.size() < chars) text += "Tea cup ";
    text.resize(chars);
    // The limit, 1 048 576, is a multiple of the eight characters in "Tea cup ", so the cut can
    // fall right after a blank. The reader does not count blanks at the end, and the text would
    // then be one short of the length asked for. `chars` must be above 0, as back() needs a
    // character.
    text.back() = 'x';
    return text;
}

// A value longer than 1 MiB stops the reading with its offer (or category),
// the line of the file and the field; one of exactly 1 MiB is taken whole,
// blanks and line ends around it not counted; an offer outside the window is
// never gathered.
TEST(YmlReader, AValueOfMoreThan1MiBStopsTheReading) {
    const std::string exact = LongText(kMaxValueChars);
    const std::string over = LongText(kMaxValueChars + 1);
    std::string cyrillic;  // words of 1 MiB characters, nearly 2 MiB of UTF-8
    std::size_t chars = 0;
    // Whole words are added while more than six characters are free, which leaves four to fill:
    // 174 762 x 6 + 4 = 1 048 576. In UTF-8 this is about 1.9 million bytes, so the case passes
    // only if the limit counts characters and not bytes.
    for (; chars + 6 < kMaxValueChars; chars += 6) cyrillic += "Чашка ";
    for (; chars < kMaxValueChars; ++chars) cyrillic += "ж";
    struct Case {
        std::string offers;
        YmlWindow window;
        std::string message;  // empty: read
    } cases[] = {
        {Offer(1) + "<offer id=\"2\"><name>\n   " + exact + std::string(3000, ' ') + "\n  </name></offer>", {}, ""},
        {Offer(1) + "<offer id=\"2\"><description>" + cyrillic + "</description></offer>", {}, ""},
        {Offer(1) + "<offer id=\"2\">\n<name>" + over + "</name></offer>", {},
         "Предложение 2 (строка 12 файла), поле \"Наименование\": значение длиннее 1 МиБ."},
        // Blanks inside the value count: they stay in it.
        {Offer(1) + "<offer id=\"2\">\n<name>" + exact + std::string(5000, ' ') + "y</name></offer>", {},
         "Предложение 2 (строка 12 файла), поле \"Наименование\": значение длиннее 1 МиБ."},
        {"<offer id=\"1\"><price>" + over + "</price></offer>", {},
         "Предложение 1 (строка 10 файла), поле \"Цена 1\": значение длиннее 1 МиБ."},
        {"<offer id=\"1\"><picture><![CDATA[" + over + "]]></picture></offer>", {},
         "Предложение 1 (строка 10 файла), элемент <picture>: значение длиннее 1 МиБ."},
        {"<offer id=\"" + over + "\"><name>a</name></offer>", {},
         "Предложение 1 (строка 10 файла), поле \"Артикул\": значение длиннее 1 МиБ."},
        // Outside the window: not gathered.
        {Offer(1) + "<offer id=\"" + over + "\"><name>" + over + "</name></offer>" + Offer(3), {"1", "1"}, ""},
        {"<offer id=\"1\"><name>" + over + "</name></offer>" + Offer(2), {"2", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Recorder r;
        try {
            ReadYmlBytes(Catalogue(c.offers), c.window, r);
            // Reached only when nothing was thrown, so a case that expects a message fails here
            // instead of passing unnoticed.
            EXPECT_EQ(c.message, "");
        } catch (const PriceListError& e) {
            EXPECT_EQ(e.kind(), PriceListError::Kind::TooLong);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    Recorder r;
    // The loop compares messages, not values, so the two longest texts are read again to see that
    // neither was cut or changed.
    ReadYmlBytes(Catalogue(Offer(1) + "<offer id=\"2\"><name>\n   " + exact + "   \n  </name><description>" +
                           cyrillic + "</description></offer>"),
                 {}, r);
    ASSERT_EQ(r.offers.size(), 2u);
    EXPECT_EQ(r.offers[1].name, exact);
    EXPECT_EQ(r.offers[1].description, cyrillic);

    // A category's name, and its id given as an attribute.
    const std::string head = "<?xml version=\"1.0\"?>\n<yml_catalog><shop><categories>\n<category id=\"1\">A</category>\n";
    for (const auto& [categories, message] : std::vector<std::pair<std::string, std::string>>{
             {"<category id=\"2\">" + over + "</category>",
              "Категория 2 (строка 4 файла), элемент <category>: значение длиннее 1 МиБ."},
             {"<category id=\"2\" parentId=\"" + over + "\">B</category>",
              "Категория 2 (строка 4 файла), атрибут parentId: значение длиннее 1 МиБ."},
         }) {
        Recorder rc;
        try {
            ReadYmlBytes(head + categories + "</categories><offers/></shop></yml_catalog>", {}, rc);
            ADD_FAILURE() << "read";
        } catch (const PriceListError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(YmlReader, ReportsADocumentThatIsNotXml) {
    struct Case {
        std::string text;
        int offers;
    };
    // The first text loses its last 60 bytes: 31 that follow the offers and 29 of offer 2, which
    // breaks off inside its categoryId tag. Offer 1 was complete by then and has been handed over,
    // so a handler must expect records from a document that later turns out to be malformed.
    const Case cases[] = {
        {Catalogue(Offer(1) + Offer(2)).substr(0, Catalogue(Offer(1) + Offer(2)).size() - 60), 1},  // cut short inside offer 2
        {Catalogue(Offer(1) + "<offer id=\"2\"><name>a</nam></offer>" + Offer(3)), 1},
        {"<html><body>Not found</body>", 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><yml_catalog>\x98\x98</yml_catalog>", 0},  // not UTF-8
    };
    for (const Case& c : cases) {
        Recorder r;
        const YmlReadResult result = ReadYmlBytes(c.text, {}, r);
        EXPECT_TRUE(result.malformed);
        EXPECT_NE(result.messages.find("Файл не является правильным yml-файлом"), std::string::npos) << result.messages;
        EXPECT_EQ(static_cast<int>(r.offers.size()), c.offers);
    }
}

TEST(YmlReader, StopsWhenTheHandlerSaysSoAndPassesItsErrorsOn) {
    std::string offers;
    for (int i = 1; i <= 5; ++i) offers += Offer(i);
    Recorder r;
    // Continue() is asked after each offer's end tag, so it answers false once offer 2 is stored
    // and offers 3 to 5 do not arrive.
    r.stopAfterOffers = 2;
    const YmlReadResult result = ReadYmlBytes(Catalogue(offers), {}, r);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.malformed);
    EXPECT_EQ(r.offers.size(), 2u);

    class Throwing : public YmlReadHandler {
        void Offer(YmlOffer&) override { throw std::runtime_error("disk full"); }
    } throwing;
    // The handler's exception has to reach the caller with the type it was thrown with, not be
    // turned into a malformed result.
    EXPECT_THROW(ReadYmlBytes(Catalogue(offers), {}, throwing), std::runtime_error);
}

TEST(YmlReader, TellsTheLoginErrorBody) {
    EXPECT_TRUE(IsLoginErrorBody("login error!"));
    EXPECT_TRUE(IsLoginErrorBody(" \r\nLOGIN Error!\r\n"));
    // The whole body is compared: the text without its exclamation mark, or with an element around
    // it, does not count.
    EXPECT_FALSE(IsLoginErrorBody("login error"));
    EXPECT_FALSE(IsLoginErrorBody("<yml_catalog>login error!</yml_catalog>"));
}

// A file that gives the run nothing is refused with its message, never
// passed over in silence.
TEST(YmlReader, AFileThatGivesNothingIsSaidSo) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "empty.xml", "");
    testsupport::WriteFile(dir / "blank.xml", " \r\n ");
    testsupport::WriteFile(dir / "bare.xml", "<?xml version=\"1.0\"?><yml_catalog><shop/></yml_catalog>");
    testsupport::WriteFile(dir / "window.xml",
                           "<yml_catalog><shop><offers><offer id=\"1\"/><offer id=\"2\"/></offers></shop></yml_catalog>");
    struct Case {
        std::filesystem::path file;
        YmlWindow window;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing.xml", {}, std::string(kYmlFileMissingMessage) + (dir / "missing.xml").string()},
        {dir.path(), {}, std::string(kYmlFileMissingMessage) + dir.path().string()},
        {dir / "empty.xml", {}, std::string(kYmlFileEmptyMessage) + (dir / "empty.xml").string()},
        {dir / "blank.xml", {}, "Файл не является правильным yml-файлом (ошибка в строке 2); чтение остановлено."},
        {dir / "bare.xml", {}, std::string(kYmlNothingMessage)},
        {dir / "window.xml", {"5", "9"},
         "Ни один товар yml-файла не попал в заданные позиции данных (всего товаров в файле: 2)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        Recorder r;
        const YmlReadResult result = ReadYmlFile(c.file, c.window, r);
        EXPECT_TRUE(result.malformed);
        EXPECT_EQ(result.messages, c.message);
        EXPECT_EQ(result.offersTaken, 0);
    }
}

}  // namespace
}  // namespace kestrel
