// The writer's files executed against the test store's database the way the
// loader script runs them: each file on its own connection, cut at every ";"
// directly followed by CR, the pieces run in order.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kestrel/core/sql/category_sql.h"
#include "tests/peers/sql_loader.h"
#include "tests/support/kestrel/sql_cases.h"
#include "kestrel/core/sql/sql_writer.h"
#include "platform/text/cp1251.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

using testing::RunFile;
using testing::RunResult;
using testing::RunUploads;

// Writes the named case into a fresh folder and runs its files on `database`. The database is the
// caller's, so a second call builds on the rows of the first. FAIL() returns from this function
// only; the calling test goes on.
void RunCase(const std::string& name, const std::string& database) {
    for (const testcases::WriterCase& c : testcases::WriterCases()) {
        if (c.name != name) continue;
        TempDir dir;
        testcases::WriteCase(c, dir.path());
        RunUploads(dir.path(), database);
        return;
    }
    FAIL() << "no case " << name;
}

// Product rows by uid: column -> value (NULL as "NULL").
using Product = std::map<std::string, std::string>;
// Reads the store's products into a map keyed by uid. Rows that share a uid collapse into one
// entry, the one with the highest id, so the map's size counts articles and not rows.
std::map<std::string, Product> Products(peers::Connection& c) {
    static const std::vector<std::string> columns = {
        "id", "uid", "name", "description", "content", "price", "price2", "price5", "items",
        "category", "pic_small", "pic_big", "baseinputvaluta", "enabled", "sklad"};
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + ("`" + columns[i] + "`");
    sql += " FROM orvalis_products ORDER BY id";
    std::map<std::string, Product> out;
    for (const peers::Row& row : c.Query(sql)) {
        Product p;
        // SQL NULL becomes the text "NULL", which keeps it apart from an empty string.
        for (std::size_t i = 0; i < columns.size(); ++i) p[columns[i]] = row[i].value_or("NULL");
        out[p["uid"]] = p;
    }
    return out;
}

// Gallery rows: parent -> names in id order.
std::map<std::string, std::vector<std::string>> Gallery(peers::Connection& c) {
    // Both columns are dereferenced unchecked, so a gallery row with a NULL parent or name must
    // not be in the table.
    std::map<std::string, std::vector<std::string>> out;
    for (const peers::Row& row : c.Query("SELECT parent, name FROM orvalis_foto ORDER BY id"))
        out[*row[0]].push_back(*row[1]);
    return out;
}

std::string CurrencyId(peers::Connection& c, const std::string& iso) {
    // The scalar is dereferenced at once, so `iso` has to be a currency the scratch store holds.
    return *c.Scalar("SELECT id FROM orvalis_valuta WHERE iso='" + iso + "'");
}

TEST(SqlWriterStore, CreateFillsProductsGalleryAndStockFlags) {
    peers::ScratchDatabase db(true);
    RunCase("create", db.name());
    peers::Connection c(db.name());
    auto products = Products(c);
    // Checked before the look-ups: operator[] adds an empty product for an unknown uid, and at()
    // on that would throw.
    ASSERT_EQ(products.size(), 2u);
    const Product& a = products["A-1"];
    EXPECT_EQ(a.at("name"), "Чайник &quot;Ветер&quot;");
    EXPECT_EQ(a.at("description"), "Стальной<br>1.5 л");
    EXPECT_EQ(a.at("price"), "1250.5");
    EXPECT_EQ(a.at("items"), "3");
    EXPECT_EQ(a.at("category"), "7");
    // Both columns come from the first picture base, A-1_1: the small one ends in "s.jpg", the big
    // one in ".jpg".
    EXPECT_EQ(a.at("pic_small"), "/UserFiles/Image/Image01/A-1_1s.jpg");
    EXPECT_EQ(a.at("pic_big"), "/UserFiles/Image/Image01/A-1_1.jpg");
    EXPECT_EQ(a.at("baseinputvaluta"), CurrencyId(c, "RUR"));
    EXPECT_EQ(a.at("enabled"), "1");
    EXPECT_EQ(a.at("sklad"), "0");
    const Product& b = products["B-2"];
    EXPECT_EQ(b.at("enabled"), "0");  // none in stock: taken off sale
    // A product without pictures has an empty string here, not NULL.
    EXPECT_EQ(b.at("pic_small"), "");
    const auto gallery = Gallery(c);
    // One parent in the map means that B-2 got no gallery rows; A-1's names then follow in the
    // order of its picture bases.
    ASSERT_EQ(gallery.size(), 1u);
    EXPECT_EQ(gallery.at(a.at("id")), (std::vector<std::string>{"/UserFiles/Image/Image01/A-1_1.jpg",
                                                                 "/UserFiles/Image/Image01/A-1_2.jpg"}));
}

TEST(SqlWriterStore, UpdateChangesProductsByArticleAndReplacesTheGallery) {
    peers::ScratchDatabase db(true);
    RunCase("create", db.name());
    peers::Connection c(db.name());
    // A bystander that the update is not meant to address: an UPDATE without its where clause
    // would overwrite the name.
    c.Execute("INSERT INTO orvalis_products SET uid='Z-9', name='Untouched', items=0");
    // Taken before the second run, so that the ids can be compared across it.
    const auto before = Products(c);
    RunCase("update", db.name());
    auto products = Products(c);
    ASSERT_EQ(products.size(), 3u);  // the row without an article changed nothing
    const Product& a = products["A-1"];
    // The same id shows that the row was changed in place and not deleted and inserted anew, which
    // would orphan its gallery.
    EXPECT_EQ(a.at("id"), before.at("A-1").at("id"));
    EXPECT_EQ(a.at("name"), "Чайник");
    EXPECT_EQ(a.at("price"), "1300");
    // The default category, kDefaultCategoryId.
    EXPECT_EQ(a.at("category"), "1000002");
    EXPECT_EQ(a.at("sklad"), "0");
    const Product& b = products["B-2"];
    EXPECT_EQ(b.at("name"), "Кружка");
    EXPECT_EQ(b.at("category"), "12");
    EXPECT_EQ(b.at("sklad"), "1");  // none in stock: on order
    EXPECT_EQ(products["Z-9"].at("name"), "Untouched");
    // "обновить изображения": the old gallery went, the new one is there once.
    const auto gallery = Gallery(c);
    ASSERT_EQ(gallery.size(), 1u);
    // The create run left two rows for A-1, so new rows without the delete would give more than
    // two.
    EXPECT_EQ(gallery.at(a.at("id")).size(), 2u);
}

TEST(SqlWriterStore, UpdateOfAMissingProductLeavesOtherGalleriesAlone) {
    peers::ScratchDatabase db(true);
    peers::Connection c(db.name());
    c.Execute("INSERT INTO orvalis_products SET uid='K-1', name='k'");
    TempDir dir;
    SqlWriterSettings s;
    s.updateMode = true;
    // Asks for replacement, so the DELETE on @productID is among the statements; that is the one
    // that could hit the wrong product.
    s.newPicture = false;
    {
        SqlWriter w(dir.path(), s, RunMode::Interactive);
        w.OpenFirstFile();
        const SqlField k1[] = {{"Артикул", "K-1"}, {"Наименование", "k"}};
        const SqlField gone[] = {{"Артикул", "GONE"}, {"Наименование", "g"}};
        // K-1 goes first so that @productID holds its id when the statements for GONE begin.
        w.WriteProduct(k1, [](const std::string&) { return std::vector<std::string>{"K-1"}; });
        // A SELECT that finds no row leaves a user variable as it was. Without the reset to NULL,
        // the DELETE for GONE would remove K-1's picture and the two inserts would hang GONE_1 and
        // GONE_2 on K-1. With it, the DELETE matches nothing, since no parent equals NULL.
        w.WriteProduct(gone, [](const std::string&) { return std::vector<std::string>{"GONE_1", "GONE_2"}; });
        w.FinishRun(true);
    }
    const RunResult r = RunFile(dir / "upload_0.sql", db.name());
    // The missing product's two gallery inserts fail (no parent) ...
    EXPECT_EQ(r.errors.size(), 2u);
    // ... and K-1 keeps exactly its own picture.
    const auto gallery = Gallery(c);
    // Also guards the begin() below, which must not be read from an empty map.
    ASSERT_EQ(gallery.size(), 1u);
    EXPECT_EQ(gallery.begin()->second, (std::vector<std::string>{"/UserFiles/Image/Image01/K-1.jpg"}));
}

TEST(SqlWriterStore, FailedInsertHangsNoPicturesOnTheProductBefore) {
    peers::ScratchDatabase db(true);
    TempDir dir;
    // Both modes write to folders of their own but share the database, so the second run works
    // beside the first one's rows.
    for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
        SCOPED_TRACE(mode == RunMode::Interactive ? "interactive" : "scheduled");
        const fs::path folder = dir / (mode == RunMode::Interactive ? "i" : "s");
        fs::create_directory(folder);
        {
            SqlWriter w(folder, SqlWriterSettings{}, mode);
            w.OpenFirstFile();
            const SqlField good[] = {{"Артикул", "G-1"}, {"Наименование", "good"}};
            // A name longer than the column holds: the store refuses the row.
            const std::string tooLong(300, 'x');
            const SqlField bad[] = {{"Артикул", "B-1"}, {"Наименование", tooLong}};
            // The good product comes first, so LAST_INSERT_ID() still holds its id when the next
            // insert is refused.
            w.WriteProduct(good, [](const std::string&) { return std::vector<std::string>{"G-1"}; });
            // After a refused INSERT ROW_COUNT() is -1, so the LastInsert case sets @productID to
            // NULL and the two gallery rows find no parent.
            w.WriteProduct(bad, [](const std::string&) { return std::vector<std::string>{"B-1_1", "B-1_2"}; });
            w.FinishRun(false);
        }
        const RunResult r = RunFile(folder / "upload_0.sql", db.name());
        // Outside strict mode MySQL cuts the name to fit and keeps the row, and the failed insert
        // this test is about would not occur.
        ASSERT_FALSE(r.errors.empty()) << "the long name was stored: the store is not strict";
    }
    peers::Connection c(db.name());
    // Counted in SQL because Products would fold the two G-1 rows into one entry.
    EXPECT_EQ(*c.Scalar("SELECT COUNT(*) FROM orvalis_products"), "2");  // G-1 of each run
    // Each good product has its own picture and nothing of the failed one.
    const auto gallery = Gallery(c);
    ASSERT_EQ(gallery.size(), 2u);
    for (const auto& [parent, names] : gallery)
        EXPECT_EQ(names, (std::vector<std::string>{"/UserFiles/Image/Image01/G-1.jpg"})) << parent;
}

TEST(SqlWriterStore, IgnoredCurrencyLinksNothing) {
    peers::ScratchDatabase db(true);
    peers::Connection c(db.name());
    // Seeded without a currency, so a NULL afterwards shows that the run linked none; the name
    // "old" shows whether the run reached the row.
    c.Execute("INSERT INTO orvalis_products SET uid='C-1', name='old'; "
              "INSERT INTO orvalis_products SET uid='C-2', name='old'");
    RunCase("ignore", db.name());
    auto products = Products(c);
    EXPECT_EQ(products["C-1"].at("name"), "Стол");
    EXPECT_EQ(products["C-1"].at("price"), "5000");
    EXPECT_EQ(products["C-1"].at("category"), "1000002");
    // The text "NULL" stands for SQL NULL here, see Products.
    EXPECT_EQ(products["C-1"].at("baseinputvaluta"), "NULL");
    EXPECT_EQ(products["C-1"].at("pic_big"), "/UserFiles/Image/Image01/C-1.jpg");
    EXPECT_EQ(products["C-2"].at("name"), "Стул");
    EXPECT_EQ(Gallery(c).at(products["C-1"].at("id")).size(), 1u);
}

TEST(SqlWriterStore, SplitFilesEachRunOnTheirOwn) {
    struct Case {
        std::string name;
        std::vector<std::string> uids;
        std::string currency;
    };
    const Case cases[] = {
        {"numtov2", {"D-1", "D-2", "D-3", "D-4", "D-5"}, "RUR"},
        {"numtov0", {"E-1", "E-2"}, "USD"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A database per case, so the product count below is that of one case alone.
        peers::ScratchDatabase db(true);
        RunCase(k.name, db.name());
        peers::Connection c(db.name());
        auto products = Products(c);
        // A product lost at a split shows here; one written twice would not, as equal uids share
        // an entry.
        ASSERT_EQ(products.size(), k.uids.size());
        for (const std::string& uid : k.uids) {
            // User variables end with their connection and each file has its own. A file without
            // its own SELECT of @currencyID would leave its products with a NULL currency.
            EXPECT_EQ(products[uid].at("baseinputvaluta"), CurrencyId(c, k.currency)) << uid;
            EXPECT_EQ(products[uid].at("category"), "1000002") << uid;
        }
    }
}

TEST(SqlWriterStore, YmlStartIdAndCategories) {
    peers::ScratchDatabase db(true);
    RunCase("yml", db.name());
    peers::Connection c(db.name());
    auto products = Products(c);
    ASSERT_EQ(products.size(), 2u);
    // The run's first product takes the start id.
    EXPECT_EQ(products["123"].at("id"), "5000");
    EXPECT_EQ(products["123"].at("category"), "12");
    EXPECT_EQ(products["123"].at("name"), "Ноутбук &quot;Лёгкий&quot;");
    EXPECT_EQ(products["123"].at("content"), "Вес 1.2 кг");
    // No id is given for the second product: MySQL continues its auto-increment after the explicit
    // 5000.
    EXPECT_EQ(products["124"].at("id"), "5001");
    EXPECT_EQ(products["124"].at("category"), "1000002");
    // Each gallery row hangs on its own product, the one with the given id too.
    const auto gallery = Gallery(c);
    // An INSERT with an explicit id does not set LAST_INSERT_ID(), so this row depends on the
    // GivenId case, which assigns the id directly.
    EXPECT_EQ(gallery.at("5000"), (std::vector<std::string>{"/UserFiles/Image/Image01/123.jpg"}));
    EXPECT_EQ(gallery.at("5001"), (std::vector<std::string>{"/UserFiles/Image/Image01/124.jpg"}));
    EXPECT_EQ(gallery.size(), 2u);

    // A second database keeps the first run's products and ids out of this one.
    peers::ScratchDatabase noCat(true);
    RunCase("yml_nocat", noCat.name());
    peers::Connection c2(noCat.name());
    auto p2 = Products(c2);
    EXPECT_EQ(p2["125"].at("category"), "0");  // no category written
    EXPECT_EQ(p2["125"].at("price"), "150");
}

TEST(SqlWriterStore, CategoryRowInBothRuns) {
    struct Case {
        std::string name;
        std::string category;
    };
    // The two cases differ in the category expected; both must still give one product with two
    // gallery rows.
    for (const Case& k : {Case{"scheduled", "5"}, Case{"category_interactive", "0"}}) {
        SCOPED_TRACE(k.name);
        peers::ScratchDatabase db(true);
        RunCase(k.name, db.name());
        peers::Connection c(db.name());
        auto products = Products(c);
        ASSERT_EQ(products.size(), 1u);
        EXPECT_EQ(products["H-1"].at("category"), k.category);
        EXPECT_EQ(Gallery(c).at(products["H-1"].at("id")).size(), 2u);
    }
}

TEST(SqlWriterStore, TreeFileCreatesAndUpdatesCategories) {
    peers::ScratchDatabase db(true);
    peers::Connection c(db.name());
    TempDir dir;
    WriteTreeFile(dir.path(), false, testcases::kCategoryLines);
    RunResult r = RunFile(dir / "tree.sql", db.name());
    // The streamed part is evaluated only when the check fails, that is when there is an error, so
    // front() is not called on an empty list.
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    // Three statements for the three rows below: the quotes and the backslash in a name neither
    // split a statement nor end one early.
    EXPECT_EQ(r.statements, 3);
    const peers::Rows want = {{"3", "Обувь", "0"}, {"7", "Say \"hi\" \\ now", "0"}, {"12", "Shoes. boots", "3"}};
    EXPECT_EQ(c.Query("SELECT id, name, parent_to FROM orvalis_categories ORDER BY id"), want);

    // Spoils both columns of every row, so `want` can match again only if the update file writes
    // the name and the parent alike.
    c.Execute("UPDATE orvalis_categories SET name='old', parent_to=99");
    // Written into the same folder, where it takes the place of the create file before it is run.
    WriteTreeFile(dir.path(), true, testcases::kCategoryLines);
    r = RunFile(dir / "tree.sql", db.name());
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(c.Query("SELECT id, name, parent_to FROM orvalis_categories ORDER BY id"), want);
}

TEST(SqlWriterStore, EscapedValuesReadBack) {
    peers::ScratchDatabase db(true);
    RunCase("escaping", db.name());
    peers::Connection c(db.name());
    auto products = Products(c);
    ASSERT_EQ(products.size(), 1u);
    // Taken by position, as the uid is itself one of the values under test.
    const Product& p = products.begin()->second;
    // The value holds ";" directly followed by CR, the loader's cutting point. The literal writes
    // the CR as a backslash and "r", so the file is not cut there and the DELETE stays text.
    EXPECT_EQ(p.at("uid"), "Q\\1\"2;\r\nDELETE FROM orvalis_products;?");
    // The name keeps the lacking snowman as a numeric reference (U+2603 is 9731), while the uid
    // above has "?". The euro sign is in the code page and comes back unchanged.
    EXPECT_EQ(p.at("name"), "Snow &#9731; and \u20AC and Ж");
    // The NUL is added as a char, because a plain C string would end at it.
    EXPECT_EQ(p.at("content"), std::string("NUL") + '\0' + " and ^Z\x1A end\\");
    EXPECT_EQ(p.at("price"), "1.5");
}

// Hostile texts go in and come back as written (or as their replacements);
// nothing of them runs as a statement.
TEST(SqlWriterStore, HostileValuesReadBackAsWritten) {
    struct Case {
        std::string value;
        std::string asUid;   // what a plain field keeps
        std::string asName;  // what an HTML-escaped field keeps
    };
    const std::string drop = "DROP TABLE orvalis_valuta;";
    // The fields differ where the code page lacks a character: the uid gets "?", the name a
    // reference, such as 128512 for U+1F600. The NUL case passes its length of 7, or the string
    // would stop after "nul".
    const Case cases[] = {
        {"a\"b'c`d", "a\"b'c`d", "a\"b'c`d"},
        {"back\\slash\\", "back\\slash\\", "back\\slash\\"},
        {"x\";\r\n" + drop + "\r\n", "x\";\r\n" + drop + "\r\n", "x\";\r\n" + drop + "\r\n"},
        {"y;\r" + drop + ";\r", "y;\r" + drop + ";\r", "y;\r" + drop + ";\r"},
        {"z\\\";\rDELETE FROM orvalis_products;\r", "z\\\";\rDELETE FROM orvalis_products;\r",
         "z\\\";\rDELETE FROM orvalis_products;\r"},
        {std::string("nul\0mid", 7), std::string("nul\0mid", 7), std::string("nul\0mid", 7)},
        {"ctrl\x1Az", "ctrl\x1Az", "ctrl\x1Az"},
        {"Ёлка – «ёж» №5 €", "Ёлка – «ёж» №5 €", "Ёлка – «ёж» №5 €"},
        {"snow \u2603 \U0001F600", "snow ? ?", "snow &#9731; &#128512;"},
    };
    peers::ScratchDatabase db(true);
    TempDir dir;
    {
        SqlWriterSettings s;
        // Nine cases at three per file give three files, so the hostile values also stand first
        // and last in a file.
        s.numTov = "3";
        for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
            const fs::path folder = dir / (mode == RunMode::Interactive ? "i" : "s");
            fs::create_directory(folder);
            SqlWriter w(folder, s, mode);
            w.OpenFirstFile();
            int i = 0;
            for (const Case& k : cases) {
                // Mode number and index go before the value, so the articles of both runs stay
                // distinct in one database and the checks below can rebuild each key.
                const std::string uid = std::to_string(static_cast<int>(mode)) + "-" + std::to_string(i++) + k.value;
                const SqlField fields[] = {{"Артикул", uid}, {"Наименование", k.value}, {"Описание", k.value}};
                // The hostile value serves as picture base too, which takes it through the path
                // literals of the product and gallery rows.
                w.WriteProduct(fields, [&](const std::string&) { return std::vector<std::string>{k.value}; });
            }
            w.FinishRun(true);
        }
        // The table statement, a currency statement per file and three
        // statements per product (insert, gallery parent, gallery row):
        // nothing of the values became a statement of its own.
        const int expected = 1 + 3 + 3 * static_cast<int>(std::size(cases));
        // For nine cases this is 1 + 3 + 3 * 9 = 31. Each set runs completely, and a value that
        // broke out of its literal would change the number.
        EXPECT_EQ(RunUploads(dir / "i", db.name()), expected);
        EXPECT_EQ(RunUploads(dir / "s", db.name()), expected);
    }
    peers::Connection c(db.name());
    // The currency table still exists with its three rows, so no DROP from the values was
    // executed.
    EXPECT_EQ(*c.Scalar("SELECT COUNT(*) FROM orvalis_valuta"), "3");
    auto products = Products(c);
    // Nine cases in two modes give 18 products; an executed DELETE would have left fewer.
    ASSERT_EQ(products.size(), 2 * std::size(cases));
    const auto gallery = Gallery(c);
    // Counts over the numeric values of RunMode, which the uids were prefixed with when written.
    for (int mode = 0; mode < 2; ++mode) {
        int i = 0;
        for (const Case& k : cases) {
            // Built from the stored form: the last case in mode 0 is looked up as "0-8snow ? ?".
            const std::string uid = std::to_string(mode) + "-" + std::to_string(i++) + k.asUid;
            // Stops before operator[] below would add an empty product for a missing uid.
            ASSERT_TRUE(products.count(uid)) << uid;
            const Product& p = products[uid];
            EXPECT_EQ(p.at("name"), k.asName) << uid;
            EXPECT_EQ(p.at("description"), k.asName) << uid;
            // Picture paths are converted with the default policy, so a lacking character is "?"
            // as in the uid, not a reference as in the name.
            EXPECT_EQ(p.at("pic_big"), "/UserFiles/Image/Image01/" + k.asUid + ".jpg") << uid;
            EXPECT_EQ(gallery.at(p.at("id")).size(), 1u) << uid;
        }
    }
}

// Random texts over the characters that matter, in every position: each comes
// back as written (characters the code page lacks as "?" or a reference).
TEST(SqlWriterStore, RandomValuesRoundTrip) {
    // Besides single characters the pool holds ";\r" and backslash-quote as whole pieces, so the
    // sequences that could cut a file or end a literal turn up often.
    const std::vector<std::string> pool = {
        "\\", "\"", "'", "`", ";", "\r", "\n", std::string(1, '\0'), "\x1A", "%", "_", " ", "a", "Z", "0",
        "Ж", "ё", "€", "№", "\u2603", "\U0001F600", ";\r", "\\\"", "\t"};
    // A fixed seed, so a failure can be repeated with the same values.
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    // Zero pieces are possible, so empty values are covered as well.
    std::uniform_int_distribution<int> length(0, 12);
    std::vector<std::string> values;
    for (int i = 0; i < 120; ++i) {
        std::string v;
        for (int n = length(rng); n > 0; --n) v += pool[pick(rng)];
        values.push_back(v);
    }

    peers::ScratchDatabase db(true);
    TempDir dir;
    {
        SqlWriterSettings s;
        // 120 products at 50 per file make files of 50, 50 and 20, hence the three currency
        // statements counted below.
        s.numTov = "50";
        SqlWriter w(dir.path(), s, RunMode::Interactive);
        w.OpenFirstFile();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The index keeps the article unique and not blank even when the random value is empty
            // or all spaces.
            const SqlField fields[] = {{"Артикул", std::to_string(i) + "|" + values[i]},
                                       {"Подробное_описание", values[i]}};
            // Without a picture look-up no gallery statements follow, which leaves one statement
            // per product.
            ASSERT_TRUE(w.WriteProduct(fields));
        }
        w.FinishRun(true);
    }
    // Table statement, three currency statements, one insert per product.
    EXPECT_EQ(RunUploads(dir.path(), db.name()), 1 + 3 + static_cast<int>(values.size()));

    peers::Connection c(db.name());
    // Ids rise in the order of insertion, so row i belongs to values[i].
    const peers::Rows rows = c.Query("SELECT uid, content FROM orvalis_products ORDER BY id");
    ASSERT_EQ(rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The expected text goes through the code page and back under the field's policy: a
        // snowman becomes "?" in the article and "&#9731;" in the content, while the rest returns
        // unchanged.
        const std::string plain =
            platform::FromCp1251(platform::ToCp1251(values[i], platform::Unmappable::Question));
        const std::string escaped =
            platform::FromCp1251(platform::ToCp1251(values[i], platform::Unmappable::NumericReference));
        EXPECT_EQ(*rows[i][0], std::to_string(i) + "|" + plain) << i;
        // An empty value has to come back as an empty string; NULL would leave nothing to
        // dereference.
        EXPECT_EQ(*rows[i][1], escaped) << i;
    }
}

}  // namespace
}  // namespace kestrel
