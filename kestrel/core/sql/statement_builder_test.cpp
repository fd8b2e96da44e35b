#include "kestrel/core/sql/statement_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kestrel/core/sql/gallery_statements.h"
#include "platform/text/cp1251.h"

namespace kestrel {
namespace {

// One row of the table below. The rows use designated initializers, which must follow the order of
// these members, so a member moved here means reordering the rows. What a row leaves out keeps its
// default: an interactive run, the first product, a statement expected.
struct Case {
    const char* name;
    SqlWriterSettings settings;
    RunMode mode = RunMode::Interactive;
    // Key and value in mapping order; the last pair closes the statement. The strings are owned
    // here because the fields built from them are views.
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> pictures;  // what the picture step finds
    bool firstProduct = true;
    bool built = true;
    // Looked for one by one anywhere in the text, so their order among each other is not checked.
    // Neither list is used for a product that is left out.
    std::vector<std::string> contains;  // pieces of the text
    std::vector<std::string> absent;
    int asked = -1;                     // times the picture step is asked; -1: not checked
};

// Only the mode differs from the default settings.
SqlWriterSettings Update() {
    SqlWriterSettings s;
    s.updateMode = true;
    return s;
}

// The start id is passed on as given, blanks included: " 77 " has to come out as id="77", which
// shows that the builder trims it.
SqlWriterSettings Yml(std::string startId, bool catalogues) {
    SqlWriterSettings s;
    s.ymlInput = true;
    s.createCatelogs = catalogues;
    s.startIdYml = std::move(startId);
    return s;
}

TEST(StatementBuilder, BuildsEachProductAsTheStoreExpects) {
    // Takes away everything an update sets by itself: a YML run without catalogues writes no
    // default category, and the ignored currency writes no baseinputvaluta. With the article as
    // its only field, such an update has nothing to set.
    SqlWriterSettings ignoreUpdate = Yml("", false);
    ignoreUpdate.updateMode = true;
    ignoreUpdate.valuta = "Игнорировать";
    SqlWriterSettings replaceGallery = Update();
    // With this off, the expected text deletes the product's gallery rows before inserting the new
    // ones.
    replaceGallery.newPicture = false;
    SqlWriterSettings noFolder;
    // Blanks alone count as no folder: the path becomes /UserFiles/Image/P-1.jpg, with no empty
    // part between two slashes.
    noFolder.namePictFolder = "  ";
    // How an update ends depends on its closing field. With the article last, the fields 7 and K-2
    // give the price, then baseinputvaluta without its comma, then the where clause on a line of
    // its own; with a price last, the where clause follows that price on the same line.
    const Case cases[] = {
        {.name = "keys are taken without regard to case",
         .settings = Update(),
         .fields = {{"артикул", "K-1"}, {"цена_1", "5"}},
         .contains = {"UPDATE `orvalis_products` SET\r\n", "\r\nprice=\"5\" where uid=\"K-1\";\r\n"}},
        {.name = "a blank article in create mode is written, without pictures",
         .settings = {},
         .fields = {{"Артикул", " "}, {"Наименование", "n"}},
         .pictures = {"never"},
         .contains = {"INSERT INTO `orvalis_products` SET\r\n", "uid=\" \",\r\n"},
         .absent = {"pic_small"},
         .asked = 0},
        {.name = "an update without an article is left out",
         .settings = Update(),
         .fields = {{"Наименование", "a"}, {"Цена_1", "1"}},
         .built = false},
        {.name = "an update with an empty article is left out, its pictures not asked",
         .settings = Update(),
         .fields = {{"Артикул", ""}, {"Цена_1", "1"}},
         .pictures = {"never"},
         .built = false,
         .asked = 0},
        {.name = "an update with nothing to set is left out",
         .settings = ignoreUpdate,
         .fields = {{"Артикул", "K-1"}},
         .built = false},
        {.name = "a closing article ends the update's where clause",
         .settings = Update(),
         .fields = {{"Цена_1", "7"}, {"Артикул", "K-2"}},
         .contains = {"price=\"7\",\r\n", "baseinputvaluta=@currencyID\r\nwhere uid=\"K-2\";\r\n"}},
        {.name = "a scheduled run separates gallery statements by CR",
         .settings = {},
         .mode = RunMode::Scheduled,
         .fields = {{"Артикул", "P-1"}, {"Наименование", "n"}},
         .pictures = {"P-1"},
         .contains = {"pic_small=\"/UserFiles/Image/Image01/P-1s.jpg\",\r\n",
                      "pic_big=\"/UserFiles/Image/Image01/P-1.jpg\",\r\n",
                      ";\rSET @productID := IF(ROW_COUNT() > 0, LAST_INSERT_ID(), NULL);\r"
                      "INSERT INTO `orvalis_foto` SET\rparent=@productID,\r"
                      "name=\"/UserFiles/Image/Image01/P-1.jpg\";\r\n"},
         .asked = 1},
        {.name = "the picture folder may be empty",
         .settings = noFolder,
         .fields = {{"Артикул", "P-1"}, {"Наименование", "n"}},
         .pictures = {"P-1"},
         .contains = {"pic_big=\"/UserFiles/Image/P-1.jpg\",\r\n"}},
        {.name = "an update looks its gallery's product up and may replace the gallery",
         .settings = replaceGallery,
         .fields = {{"Артикул", "P-2"}, {"Наименование", "n"}},
         .pictures = {"P-2_1", "P-2_2"},
         .contains = {"\r\nSET @productID := NULL;\r\nSELECT @productID := id from `orvalis_products` where "
                      "uid=\"P-2\";\r\nDELETE from `orvalis_foto` where parent=@productID;\r\n"
                      "INSERT INTO `orvalis_foto` SET\r\nparent=@productID,\r\n"
                      "name=\"/UserFiles/Image/Image01/P-2_1.jpg\";",
                      "name=\"/UserFiles/Image/Image01/P-2_2.jpg\";\r\n"}},
        {.name = "the first product of a YML run takes the start id",
         .settings = Yml(" 77 ", true),
         .fields = {{"Артикул", "A"}, {"Наименование", "n"}},
         .pictures = {"A"},
         .contains = {"uid=\"A\",\r\nid=\"77\",\r\n", "\r\nSET @productID := \"77\";\r\n"}},
        {.name = "a later product of a YML run takes none",
         .settings = Yml("77", true),
         .fields = {{"Артикул", "A"}, {"Наименование", "n"}},
         .firstProduct = false,
         .absent = {"id=\"77\""}},
        {.name = "a YML run without catalogues writes no default category",
         .settings = Yml("", false),
         .fields = {{"Артикул", "A"}, {"Наименование", "n"}},
         .absent = {"category="}},
        {.name = "the default category, trimmed",
         .settings = SqlWriterSettings{.idCategory = " 9 "},
         .fields = {{"Артикул", "A"}, {"Наименование", "n"}},
         .contains = {"category=\"9\",\r\n"}},
        {.name = "an interactive category goes only as the closing field, 0 as the default",
         .settings = {},
         .fields = {{"ID_категории", "4"}, {"Артикул", "A"}, {"ID_категории", "0"}},
         .contains = {"uid=\"A\",\r\nbaseinputvaluta=@currencyID,\r\ncategory=\"1000002\";\r\n"},
         .absent = {"\"4\""}},
        {.name = "a character the code page lacks: a reference in names, \"?\" elsewhere",
         .settings = {},
         .fields = {{"Артикул", "A\u2603"}, {"Наименование", "Снег \u2603"}},
         .contains = {"uid=\"A?\"", "\"\xD1\xED\xE5\xE3 &#9731;\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each case, so that no columns, notes or text carry over from the case
        // before.
        StatementBuilder builder(c.settings, c.mode);
        std::vector<ProductField> fields;
        // Bound by reference on purpose: the field's views point into the table's strings, and a
        // copied pair would be gone after each turn of the loop. The flags keep their defaults, so
        // a blank value here is not marked as a blank cell.
        for (const auto& [key, value] : c.fields) fields.push_back({key, value});
        int asked = 0;
        // Gives the same names for whatever article it is asked about. The count tells a lookup
        // that was never made from one whose result was dropped.
        const PictureLookup lookup = [&](const std::string&) {
            ++asked;
            return c.pictures;
        };
        // Text from before the call, to show that Build replaces what the string held instead of
        // appending to it.
        std::string text = "left over";
        EXPECT_EQ(builder.Build(fields, c.firstProduct, lookup, text), c.built);
        // This and the count come before the skip below, so products that are left out are checked
        // for both.
        if (c.asked >= 0) {
            EXPECT_EQ(asked, c.asked);
        }
        if (!c.built) continue;
        EXPECT_EQ(text.rfind("left over", 0), std::string::npos);
        // The end is CR LF in a scheduled run too, though its gallery statements are separated by
        // a bare CR.
        EXPECT_EQ(text.substr(text.size() - 3), ";\r\n");
        for (const std::string& piece : c.contains) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        for (const std::string& piece : c.absent) EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
}

// An update leaves out a price whose cell was blank: the store keeps it. The
// statement still closes correctly where such a price is its closing field.
TEST(StatementBuilder, AnUpdateKeepsThePricesOfBlankCells) {
    // Without the currency item the category is the last one before the where clause, so the comma
    // has to be dropped there instead.
    SqlWriterSettings ignored = Update();
    ignored.valuta = "Игнорировать";
    struct PriceCase {
        const char* name;
        SqlWriterSettings settings;
        // Each field is key, value, blank, zeroFromText. The views point at string literals, which
        // live as long as the program.
        std::vector<ProductField> fields;
        std::string text;  // empty: left out, nothing to set
        // Given as keptPrice, zeroFromText; the third flag is not compared below.
        ProductNotes notes;
    };
    // Whole statements, so a stray comma shows. With Цена_1 blank and Цена_2 at 900, no price item
    // appears and price2="900" carries the where clause; with the blank price closing, the item
    // before it loses its comma and the where clause starts a new line.
    const PriceCase cases[] = {
        {"a kept price before the closing one", Update(),
         {{"Артикул", "A-1"}, {"Цена_1", "", true}, {"Цена_2", "900"}},
         "UPDATE `orvalis_products` SET\r\ncategory=\"1000002\",\r\nbaseinputvaluta=@currencyID,\r\n"
         "price2=\"900\" where uid=\"A-1\";\r\n",
         {true, false}},
        {"the closing price kept", Update(),
         {{"Артикул", "A-1"}, {"Наименование", "Kettle with a whistle"}, {"Цена_1", "", true}},
         "UPDATE `orvalis_products` SET\r\nname=\"Kettle with a whistle\",\r\ncategory=\"1000002\",\r\n"
         "baseinputvaluta=@currencyID\r\nwhere uid=\"A-1\";\r\n",
         {true, false}},
        {"the closing price kept, currency ignored", ignored,
         {{"Артикул", "A-1"}, {"Количество", "3"}, {"Цена_1", "", true}},
         "UPDATE `orvalis_products` SET\r\nitems=\"3\",\r\ncategory=\"1000002\"\r\nwhere uid=\"A-1\";\r\n",
         {true, false}},
        {"a price of words became 0", Update(),
         {{"Артикул", "A-1"}, {"Цена_1", "0", false, true}},
         "UPDATE `orvalis_products` SET\r\ncategory=\"1000002\",\r\nbaseinputvaluta=@currencyID,\r\n"
         "price=\"0\" where uid=\"A-1\";\r\n",
         {false, true}},
        {"a blank quantity is no price: it becomes 0", Update(),
         {{"Артикул", "A-1"}, {"Количество", "0", true}},
         "UPDATE `orvalis_products` SET\r\ncategory=\"1000002\",\r\nbaseinputvaluta=@currencyID,\r\n"
         "items=\"0\" where uid=\"A-1\";\r\n",
         {false, false}},
        {"creating, a blank price is 0", {},
         {{"Артикул", "A-1"}, {"Цена_1", "0", true}},
         "INSERT INTO `orvalis_products` SET\r\nuid=\"A-1\",\r\ncategory=\"1000002\",\r\n"
         "baseinputvaluta=@currencyID,\r\nprice=\"0\";\r\n",
         {false, false}},
        // The category before the closing field is not written by the window's
        // run: with the currency ignored nothing is left to set.
        {"nothing left to set", ignored, {{"Артикул", "A-1"}, {"ID_категории", "7"}, {"Цена_1", "", true}}, "",
         {true, false}},
    };
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The interactive mode matters to the last case: there a category before the closing field
        // is not written, which leaves nothing to set.
        StatementBuilder builder(c.settings, RunMode::Interactive);
        std::string text;
        // An empty lookup is passed although the articles are not blank, so Build has to take it
        // as no pictures and not call it: calling an empty std::function throws.
        const bool built = builder.Build(c.fields, false, {}, text);
        EXPECT_EQ(built, !c.text.empty());
        if (built) {
            EXPECT_EQ(text, c.text);
        } else {
            // The reason has a meaning only after a false return, hence the branch.
            EXPECT_EQ(builder.LeftOutReason(), StatementBuilder::LeftOut::NothingToSet);
        }
        // Compared for products left out as well: in the last case no statement is built, yet the
        // kept price is still noted.
        EXPECT_EQ(builder.Notes().keptPrice, c.notes.keptPrice);
        EXPECT_EQ(builder.Notes().zeroFromText, c.notes.zeroFromText);
    }
}

TEST(StatementBuilder, RefusesAnUnknownKeyBeforeBuilding) {
    StatementBuilder builder({}, RunMode::Interactive);
    // The good article stands before the unknown key. A builder that resolved keys as it went
    // would have asked for the pictures of "a" by the time it reached Вес.
    const ProductField fields[] = {{"Артикул", "a"}, {"Вес", "1"}};
    int asked = 0;
    std::string text = "kept";
    EXPECT_THROW(builder.Build(fields, true,
                               [&](const std::string&) {
                                   ++asked;
                                   return std::vector<std::string>{};
                               },
                               text),
                 std::invalid_argument);
    EXPECT_EQ(asked, 0);
    // The caller's string is untouched by the throw, not even cleared.
    EXPECT_EQ(text, "kept");
}

// Fields given as the Windows-1251 bytes of a text list, or marked as going
// in as they stand, or numbered, give the statements of the same fields given
// as UTF-8: create and update mode, with pictures and without.
TEST(StatementBuilder, Windows1251FieldsBuildWhatTheirTextBuilds) {
    // Values where the two routes could part: a letter outside ASCII in the article, a ready-made
    // character reference, a backslash, U+0098, and a category of 0 that is replaced by the
    // default.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Артикул", "A-1 ё"}, {"Наименование", "Стол &amp; стул \\ \u0098"}, {"Цена_1", "12.5"},
        {"ID_категории", "0"}};
    for (const bool update : {false, true}) {
        for (const bool pictures : {false, true}) {
            SCOPED_TRACE(std::to_string(update) + " " + std::to_string(pictures));
            SqlWriterSettings settings;
            settings.updateMode = update;
            std::string asked;
            const PictureLookup lookup = [&](const std::string& article) {
                asked = article;
                // The picture name is made from the article received, so an article handed over in
                // the wrong encoding would change the statements as well as the name compared
                // below.
                return pictures ? std::vector<std::string>{article + "_1"} : std::vector<std::string>{};
            };
            StatementBuilder utf8(settings, RunMode::Interactive);
            std::vector<ProductField> text;
            for (const auto& [key, value] : fields) text.push_back({key, value});
            std::string want;
            // Asserted, not expected: without this text there is nothing to compare the other
            // builder with.
            ASSERT_TRUE(utf8.Build(text, true, lookup, want));
            // Kept aside because the second build overwrites it through the same lookup.
            const std::string askedUtf8 = asked;

            StatementBuilder bytes(settings, RunMode::Interactive, ValueBytes::Cp1251);
            std::vector<std::string> values;
            // All values are converted before any field views them: a growing vector moves its
            // strings, which could leave earlier views dangling.
            for (const auto& [key, value] : fields) values.push_back(platform::ToCp1251(value));
            std::vector<ProductField> cp1251;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // Only the value is in Windows-1251; the key stays UTF-8.
                ProductField f{fields[i].first, values[i]};
                // Asked of the builder that will use it, since a key's number belongs to the
                // builder that gave it.
                f.keyNumber = bytes.KeyNumber(fields[i].first);
                // The price holds nothing a literal escapes.
                f.verbatim = fields[i].first == "Цена_1";
                cp1251.push_back(f);
            }
            std::string got;
            ASSERT_TRUE(bytes.Build(cp1251, true, lookup, got));
            EXPECT_EQ(got, want);
            EXPECT_EQ(asked, askedUtf8) << "pictures are named in the code's text";
        }
    }
    StatementBuilder builder(SqlWriterSettings{}, RunMode::Interactive);
    // Numbering a key refuses an unknown one just as building does, so a caller learns of it
    // before its first row.
    EXPECT_THROW(builder.KeyNumber("Цвет"), std::invalid_argument);
}

}  // namespace
}  // namespace kestrel
