// A YML run against the test store: the catalogue comes from the store's export
// with "?pas=", the pictures from the store's web root, and the SQL files the
// run writes load into the store's tables.
#include <gtest/gtest.h>

#include <map>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/yml/yml_catalogue.h"
#include "kestrel/core/yml/yml_reader.h"
#include "platform/text/cp1251.h"
#include "tests/peers/peers.h"
#include "tests/peers/sql_loader.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/preparation_fixture.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Only the opening bytes are a JPEG's, the rest is plain text. Each test adds a tail of its own
// ("-small", "-big"), so that comparing whole files shows which of the store's pictures was
// fetched.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "store-picture";

// Puts a catalogue and its pictures on the running store under a name of the test's own, and gives
// the settings that read them back over HTTP. One name_ links the picture folder, the catalogue
// file, its password file and the export's address, so a test must publish before it runs the
// import.
class YmlStoreTest : public ::testing::Test {
protected:
    // The web root is shared, hence the unique name. images_ and base_ are the same folder, once
    // as a path on disk and once as an address; base_ ends in a slash because file names are
    // appended to it directly.
    void SetUp() override {
        const peers::Peers& p = peers::Get();
        name_ = peers::UniqueName("yml");
        images_ = p.webRoot / "UserFiles" / "Image" / name_;
        fs::create_directories(images_);
        fs::create_directories(out_);
        base_ = p.phpUrl + "UserFiles/Image/" + name_ + "/";
    }
    // These files lie in the store's web root, outside dir_, so they are removed by hand. The
    // error code keeps a failed removal from throwing, and the ".pas" file may never have been
    // written.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(images_, ignored);
        for (const char* ext : {".xml", ".pas"}) fs::remove(Catalogues() / (name_ + ext), ignored);
    }
    fs::path Catalogues() const { return peers::Get().webRoot / "yml" / "catalogues"; }
    // The text is converted because the catalogues declare windows-1251 in their first line. With
    // an empty password no ".pas" file is written.
    void Publish(const std::string& utf8, const std::string& password) {
        WriteFile(Catalogues() / (name_ + ".xml"), platform::ToCp1251(utf8));
        if (!password.empty()) WriteFile(Catalogues() / (name_ + ".pas"), password);
    }
    KestrelSettings Variant() {
        KestrelSettings s = testing::CsvVariant(dir_ / "unused.csv", out_);
        s.InputFile = peers::Get().phpUrl + "yml/export.php/" + name_ + "/";
        s.NomFirstStr = "";
        // Products to a file: with 100, both offers of a test's catalogue land in upload_0.sql,
        // the one product file that the tests read.
        s.NumTov = "100";
        s.CreateCatelogs = true;
        s.SiteOrvalis = true;
        s.PassYML = "tajna";
        return s;
    }
    TempDir dir_;
    // Must stay below dir_: members are initialised in the order of declaration, and this one is
    // built from dir_.
    fs::path out_ = dir_ / "out";
    std::string name_;
    fs::path images_;
    std::string base_;
};

// Two offers with values that need converting: a price with a space and a decimal comma, quotes
// and commas in names, a description half in CDATA and half plain text. Y-13 has no description,
// and its picture is never put on the store.
std::string StoreCatalogue(const std::string& base) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
           "<!DOCTYPE yml_catalog SYSTEM \"shops.dtd\">\n"
           "<yml_catalog date=\"2024-03-05 10:00\"><shop><name>Тест</name>\n"
           "<categories>\n"
           "<category id=\"701\">Посуда</category>\n"
           "<category id=\"702\" parentId=\"701\">Чашки, кружки</category>\n"
           "</categories>\n<offers>\n"
           "<offer id=\"Y-12\" available=\"true\"><price>1 250,50</price><categoryId>702</categoryId>"
           "<picture>" + base + "12s.jpg</picture><name>Кружка \"Утро\", 300 мл</name>"
           "<description><![CDATA[<p>Фарфор</p>]]> и глазурь</description></offer>\n"
           "<offer id=\"Y-13\"><price>99</price><categoryId>701</categoryId>"
           "<picture>" + base + "missing.jpg</picture><name>Блюдце</name></offer>\n"
           "</offers></shop></yml_catalog>\n";
}

TEST_F(YmlStoreTest, TheStoresCatalogueByAddressLoadsIntoTheStore) {
    WriteFile(images_ / "12s.jpg", kJpeg + "-small");
    // The catalogue names "12s.jpg" only; the run has to work out this second address by itself.
    WriteFile(images_ / "12.jpg", kJpeg + "-big");
    Publish(StoreCatalogue(base_), "tajna");
    peers::ScratchDatabase db(true);

    YmlCatalogueReader yml(dir_ / "YMLOrvalis");
    testing::Steps hooks;
    hooks.yml = &yml;
    testing::RecordingReporter reporter;
    ASSERT_EQ(DoProcess(testing::PreparedVariant(Variant()), reporter, hooks).end, RunEnd::Completed);
    EXPECT_EQ(reporter.events.back(), "info|Orvalis|Импорт данных завершен!");

    // The store's pictures: "12s.jpg" is the small one, "12.jpg" its big one;
    // the 404 leaves nothing.
    EXPECT_EQ(ReadFile(yml.PictureFolder() / "Y-12_smpi.jpg"), kJpeg + "-small");
    EXPECT_EQ(ReadFile(yml.PictureFolder() / "Y-12_bigi.jpg"), kJpeg + "-big");
    EXPECT_FALSE(fs::exists(yml.PictureFolder() / "Y-13_bigi.jpg"));
    EXPECT_FALSE(fs::exists(yml.PictureFolder() / "Y-13_smpi.jpg"));

    for (const char* file : {"tree.sql", "upload_0.sql"}) {
        const testing::RunResult r = testing::RunFile(out_ / file, db.name());
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(r.errors.empty()) << file << ": " << r.errors.front();
    }
    EXPECT_EQ(peers::Query("SELECT id, name, parent_to FROM orvalis_categories WHERE id IN (701, 702) ORDER BY id",
                           db.name()),
              (peers::Rows{{"701", "Посуда", "0"}, {"702", "Чашки. кружки", "701"}}));
    // What the conversion makes of Y-12: "1 250,50" is stored as 1250.5, the comma in the name
    // becomes a full stop, quotes and the CDATA's tags become entities, and the plain text after
    // the CDATA is joined to it.
    EXPECT_EQ(peers::Query("SELECT uid, name, description, price, category FROM orvalis_products ORDER BY uid",
                           db.name()),
              (peers::Rows{{"Y-12", "Кружка &quot;Утро&quot;. 300 мл", "&lt;p&gt;Фарфор&lt;/p&gt; и глазурь",
                            "1250.5", "702"},
                           {"Y-13", "Блюдце", "", "99", "701"}}));
}

TEST_F(YmlStoreTest, AWrongPasswordGetsThePasswordMessage) {
    Publish(StoreCatalogue(base_), "tajna");
    KestrelSettings s = Variant();
    s.PassYML = "wrong";
    YmlCatalogueReader yml(dir_ / "YMLOrvalis");
    testing::Steps hooks;
    hooks.yml = &yml;
    testing::RecordingReporter reporter;
    EXPECT_EQ(DoProcess(testing::PreparedVariant(s), reporter, hooks).end, RunEnd::Refused);
    // An ASSERT, since events[1] is read next.
    ASSERT_EQ(reporter.events.size(), 2u);
    EXPECT_EQ(reporter.events[1], "error|Error|" + std::string(kYmlWrongPasswordMessage));
    // The password is sent as part of the address, so a status that showed the whole address would
    // give it away.
    for (const std::string& status : reporter.statuses) EXPECT_EQ(status.find("wrong"), std::string::npos);
    EXPECT_FALSE(fs::exists(out_ / "upload_0.sql"));
    EXPECT_FALSE(fs::exists(out_ / "tree.sql"));
}

TEST_F(YmlStoreTest, AForeignCatalogueWithSuffixesAndAMissingPicture) {
    WriteFile(images_ / "p1_small.jpg", kJpeg + "-s");
    WriteFile(images_ / "p1_large.jpg", kJpeg + "-b");
    // The bytes must arrive unchanged, although the copy is stored under a ".jpg" name.
    WriteFile(images_ / "p2.gif", "GIF89a-picture");
    Publish("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<yml_catalog><shop><offers>"
            "<offer id=\"F1\"><name>Один</name><price>10</price><picture>" + base_ + "p1_small.jpg</picture></offer>"
            "<offer id=\"F2\"><name>Два</name><price>20</price><picture>" + base_ + "p2.gif</picture>"
            "<picture>" + base_ + "p3.jpg</picture></offer>"
            "</offers></shop></yml_catalog>",
            "");
    KestrelSettings s = Variant();
    s.SiteOrvalis = false;
    s.PassYML = "";
    s.PictPrefSmall = "_small";
    s.PictPrefBig = "_large";
    YmlCatalogueReader yml(dir_ / "YMLOrvalis");
    testing::Steps hooks;
    hooks.yml = &yml;
    testing::RecordingReporter reporter;
    ASSERT_EQ(DoProcess(testing::PreparedVariant(s), reporter, hooks).end, RunEnd::Completed) << reporter.events.back();
    EXPECT_EQ(ReadFile(yml.PictureFolder() / "F1_smpi.jpg"), kJpeg + "-s");
    // "p1.jpg" does not exist on the store: no big picture.
    EXPECT_FALSE(fs::exists(yml.PictureFolder() / "F1_bigi.jpg"));
    // "p2.gif" ends in neither suffix: the big picture only.
    EXPECT_EQ(ReadFile(yml.PictureFolder() / "F2_bigi.jpg"), "GIF89a-picture");
    EXPECT_FALSE(fs::exists(yml.PictureFolder() / "F2_1_bigi.jpg"));  // p3.jpg is missing
    EXPECT_FALSE(fs::exists(out_ / "tree.sql"));  // no categories
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    // A missing picture does not cost the offer its row.
    EXPECT_NE(file.find("uid=\"F2\""), std::string::npos);
}

}  // namespace
}  // namespace kestrel
