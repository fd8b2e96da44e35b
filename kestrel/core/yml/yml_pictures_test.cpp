/*
 * Checks how the pictures of a catalogue offer are turned into downloads and file names. The first
 * tests take the pure functions alone: cutting the file name from an address, pairing a small
 * picture with a big one, and judging whether an offer id can begin a file name. The planner tests
 * then put offers through all of these steps and look at the resulting jobs. Planners work on a
 * real folder, and what one call to Plan leaves there changes the names the next call gives, so
 * the order of calls within a test matters.
 */
#include "kestrel/core/yml/yml_pictures.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

TEST(YmlPictures, UrlFileNameIsTheLastSegment) {
    EXPECT_EQ(UrlFileName("http://s.example/img/12s.jpg"), "12s.jpg");
    EXPECT_EQ(UrlFileName("12.jpg"), "12.jpg");
    EXPECT_EQ(UrlFileName("http://s.example/img/"), "");
}

TEST(YmlPictures, PairsByTheCatalogueRules) {
    // The first two settings differ only in the flag. With it 12.jpg gets a separate small
    // picture, 12s.jpg; without it an address that lacks the suffix serves as both.
    const YmlPictureSettings store{true, "s", ""};
    const YmlPictureSettings other{false, "s", ""};
    // The blanks around the suffixes are deliberate: a_small.png must still match, so they have to
    // be trimmed. With both suffixes set, a.bmp matches neither and counts as big only, leaving
    // the small address empty.
    const YmlPictureSettings suffixes{false, " _small ", " _big "};
    struct Case {
        const char* url;
        YmlPictureSettings settings;
        // nullopt means the address is skipped altogether, unlike a pair whose small address is
        // empty.
        std::optional<PicturePair> want;
    };
    const Case cases[] = {
        // A store of the platform: a trailing "s" tells the small picture.
        {"http://s.example/img/12s.jpg", store, PicturePair{"http://s.example/img/12s.jpg", "http://s.example/img/12.jpg"}},
        {"http://s.example/img/12.jpg", store, PicturePair{"http://s.example/img/12s.jpg", "http://s.example/img/12.jpg"}},
        // Another catalogue with the default suffixes.
        {"http://o.example/p/foto.jpg", other, PicturePair{"http://o.example/p/foto.jpg", "http://o.example/p/foto.jpg"}},
        {"http://o.example/p/fotos.jpg", other, PicturePair{"http://o.example/p/fotos.jpg", "http://o.example/p/foto.jpg"}},
        {"https://o.example/p/a_small.png", suffixes, PicturePair{"https://o.example/p/a_small.png", "https://o.example/p/a.png"}},
        {"https://o.example/p/a_big.gif", suffixes, PicturePair{"https://o.example/p/a.gif", "https://o.example/p/a_big.gif"}},
        {"https://o.example/p/a.bmp", suffixes, PicturePair{"", "https://o.example/p/a.bmp"}},
        // Only the file name changes, never a folder that holds the same text.
        {"http://s.example/12/12.jpeg", store, PicturePair{"http://s.example/12/12s.jpeg", "http://s.example/12/12.jpeg"}},
        {"http://s.example/foto/foto.jpg", other, PicturePair{"http://s.example/foto/foto.jpg", "http://s.example/foto/foto.jpg"}},
        // Skipped: another extension or letter case, no extension, not the web.
        {"http://s.example/img/12.JPG", store, std::nullopt},
        {"http://s.example/img/12.jpg?size=2", store, std::nullopt},
        {"http://s.example/img/12", store, std::nullopt},
        {"http://s.example/img/12.jp", store, std::nullopt},
        {"ftp://s.example/img/12.jpg", store, std::nullopt},
        {"file:///etc/12.jpg", store, std::nullopt},
        {"/img/12.jpg", store, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PairPicture(c.url, c.settings), c.want) << c.url;
    }
}

TEST(YmlPictures, OnlyIdsThatCanNameAFileGetPictures) {
    for (const char* id : {"12", "A-1", "Товар 7", "a.b"}) EXPECT_TRUE(PictureIdUsable(id)) << id;
    for (std::string id : {"", ".", "..", "a/b", "a\\b", "c:x", "a\tb", "a\x7f"}) EXPECT_FALSE(PictureIdUsable(id)) << id;
    // The explicit length keeps the NUL and the "b" in the string; built from the literal alone it
    // would end at "a", a usable id.
    EXPECT_FALSE(PictureIdUsable(std::string("a\0b", 3)));
    // Its longest picture name must fit in a file name of 255 bytes.
    EXPECT_TRUE(PictureIdUsable(std::string(243, 'x')));
    // The longest addition is "_10_smpi.jpg", 12 bytes: 243 + 12 = 255 fits, 244 + 12 = 256 does
    // not.
    EXPECT_FALSE(PictureIdUsable(std::string(244, 'x')));
    EXPECT_FALSE(PictureIdUsable(std::string(300, 'x')));
    // Only 122 characters, but two bytes each in UTF-8, so a limit counted in characters would
    // wrongly accept this id.
    std::string cyrillic;
    for (int i = 0; i < 122; ++i) cyrillic += "ж";  // 244 bytes
    EXPECT_FALSE(PictureIdUsable(cyrillic));
}

class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_ / "Names"); }
    // Flattens jobs to one "address file>saved name" entry per file, in order, with "!" added when
    // the file's again flag is set. A job with two files gives two entries.
    std::vector<std::string> Names(const std::vector<PictureJob>& jobs) {
        std::vector<std::string> out;
        for (const PictureJob& j : jobs)
            for (const PictureFile& f : j.files) out.push_back(j.url.substr(j.url.rfind('/') + 1) + ">" + f.name + (f.again ? "!" : ""));
        return out;
    }
    testsupport::TempDir dir_;
};

TEST_F(PlannerTest, NamesFollowDocumentOrderAndNumberFurtherPictures) {
    PicturePlanner planner({true, "s", ""}, dir_ / "Names");
    // x.JPG is skipped and uses up no number: the next picture planned for id 7 gets 7_2, right
    // after 7_1.
    YmlOffer o{"7", "", "", "", "", {"http://s.example/i/7.jpg", "http://s.example/i/7_2s.jpg", "http://s.example/i/x.JPG"}};
    EXPECT_EQ(Names(planner.Plan(o)), (std::vector<std::string>{"7s.jpg>7_smpi.jpg", "7.jpg>7_bigi.jpg",
                                                                "7_2s.jpg>7_1_smpi.jpg", "7_2.jpg>7_1_bigi.jpg"}));
    // The names are kept on disk: a later offer with the same id goes on
    // numbering.
    EXPECT_EQ(Names(planner.Plan({"7", "", "", "", "", {"http://s.example/i/8.jpg"}})),
              (std::vector<std::string>{"8s.jpg>7_2_smpi.jpg", "8.jpg>7_2_bigi.jpg"}));
    // Nothing is downloaded here, so it is Plan itself that creates the file and thereby reserves
    // the name.
    EXPECT_TRUE(fs::exists(dir_ / "Names" / "7_2_smpi.jpg"));

    // An unusable id gets nothing, and no file is made for it.
    EXPECT_TRUE(planner.Plan({"../x", "", "", "", "", {"http://s.example/i/8.jpg"}}).empty());
    // Joined to the Names folder, "../x" would lead one level up, into dir_ itself.
    EXPECT_FALSE(fs::exists(dir_ / "x_smpi.jpg"));
    EXPECT_FALSE(fs::exists(dir_ / "Names" / "../x_smpi.jpg"));
}

TEST_F(PlannerTest, OneAddressIsOneDownloadAndTheEleventhPictureTakesThePlainName) {
    PicturePlanner planner({false, "s", ""}, dir_ / "Names");
    // foto.jpg is both the small and the big picture: fetched once.
    auto jobs = planner.Plan({"9", "", "", "", "", {"http://o.example/p/foto.jpg"}});
    // An ASSERT, because jobs[0] is read next and must exist.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].files, (std::vector<PictureFile>{{"9_smpi.jpg", false}, {"9_bigi.jpg", false}}));

    std::vector<std::string> urls;
    for (int i = 1; i <= 11; ++i) urls.push_back("http://o.example/p/b" + std::to_string(i) + ".jpg");
    // The plain name went to foto.jpg above, so b1 to b10 take _1 to _10. With those used up, b11
    // falls back to the plain name, marked again.
    jobs = planner.Plan({"9", "", "", "", "", urls});
    ASSERT_EQ(jobs.size(), 11u);
    EXPECT_EQ(jobs[0].files[0].name, "9_1_smpi.jpg");
    EXPECT_EQ(jobs[9].files[0].name, "9_10_smpi.jpg");
    EXPECT_EQ(jobs[10].files, (std::vector<PictureFile>{{"9_smpi.jpg", true}, {"9_bigi.jpg", true}}));
}

}  // namespace
}  // namespace kestrel
