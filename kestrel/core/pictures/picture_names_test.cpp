#include "kestrel/core/pictures/picture_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using kestrel::CopyKind;
using kestrel::NamePattern;
using kestrel::PictureNaming;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST(NamePatternTest, MatchesAsThePlatformWildcardsDo) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"1234*.*", "1234.jpg", true},
        {"1234*.*", "1234_2.PNG", true},
        {"1234*.*", "1234", true},         // ".*" also takes a name without a dot
        {"*.*", "README", true},
        {"1234*.*", "12345", true},
        {"1234*.*", "x1234.jpg", false},
        {"ab?.jpg", "abc.jpg", true},
        {"ab?.jpg", "ab.jpg", false},
        {"ab?.jpg", "abЖ.jpg", true},      // "?" is one character, not one byte
        {"фото*.*", "ФОТО 1.JPG", true},   // letter case ignored, Cyrillic too
        {"*.jpg", "a.jpeg", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamePattern::FromWildcards(c.pattern).Matches(c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(NamePatternTest, TheArticleIsTakenLiterally) {
    // Only the template's own wildcards count.
    EXPECT_TRUE(NamePattern::FromTemplate("articul*.*", "A*").Matches("a*1.jpg"));
    EXPECT_FALSE(NamePattern::FromTemplate("articul*.*", "A*").Matches("AB.jpg"));
    EXPECT_FALSE(NamePattern::FromTemplate("articul*.*", "?").Matches("x.jpg"));
    EXPECT_TRUE(NamePattern::FromTemplate("Pic_ARTICUL_?.*", "77").Matches("pic_77_1.gif"));
    EXPECT_TRUE(NamePattern::FromTemplate("articul-articul.jpg", "x").Matches("X-x.jpg"));
}

TEST(ArticleTest, ArticlesThatWouldLeaveTheFolderNameNothing) {
    const std::vector<std::string> bad = {"",    "  ",  ".",  "..", "../1234", "a/b", "a\\b",
                                          "C:",  std::string("a\0b", 3), "a\tb", "a\x7f"};
    for (const std::string& article : bad) EXPECT_FALSE(kestrel::ArticleMayNamePictures(article)) << article;
    for (const char* good : {"1234", "AB 12", "Ж-15", "a.b", "...x"})
        EXPECT_TRUE(kestrel::ArticleMayNamePictures(good)) << good;
}

class FindPicturesTest : public ::testing::Test {
protected:
    void Touch(const std::string& relative) {
        fs::create_directories((dir.path() / relative).parent_path());
        WriteFile(dir.path() / relative, "x");
    }
    std::vector<std::string> Find(const std::string& article, const std::string& tmpl = "articul*.*",
                                  bool picturesOnly = false) {
        std::vector<std::string> out;
        for (const fs::path& p : kestrel::FindProductPictures(dir.path(), article, tmpl, picturesOnly))
            out.push_back(p.lexically_relative(dir.path()).generic_string());
        return out;
    }
    TempDir dir;
};

TEST_F(FindPicturesTest, TemplateMatchesThenTheFirstSubFolder) {
    Touch("1234.png");
    Touch("1234_b.JPG");
    Touch("12345.jpg");
    Touch("999.jpg");
    Touch("1234 photos/b.jpg");
    Touch("1234 photos/a.jpg");
    Touch("1234 photos/deeper/c.jpg");
    Touch("1234 zz/d.jpg");  // only the first sub-folder is read
    EXPECT_EQ(Find("1234"), (std::vector<std::string>{"1234.png", "12345.jpg", "1234_b.JPG", "1234 photos/a.jpg",
                                                      "1234 photos/b.jpg"}));
    EXPECT_EQ(Find("999", "articul.jpg"), (std::vector<std::string>{"999.jpg"}));
}

TEST_F(FindPicturesTest, AnArticleReachingOutsideFindsNothing) {
    Touch("inner/x.jpg");
    Touch("pics/1.jpg");
    const fs::path pics = dir.path() / "pics";
    EXPECT_TRUE(kestrel::FindProductPictures(pics, "../inner/x", "articul*.*", false).empty());
    EXPECT_TRUE(kestrel::FindProductPictures(pics, "..", "articul*.*", false).empty());
    EXPECT_TRUE(kestrel::FindProductPictures(pics, "*", "articul*.*", false).empty());
    EXPECT_EQ(kestrel::FindProductPictures(pics, "1", "articul*.*", false).size(), 1u);
}

TEST_F(FindPicturesTest, PicturesOnlyUsesTheArticleAndAnyExtension) {
    Touch("1234.jpg");
    Touch("1234s.jpg");
    Touch("1234_big.jpg");
    EXPECT_EQ(Find("1234", "other*.*", true), (std::vector<std::string>{"1234.jpg", "1234_big.jpg", "1234s.jpg"}));
}

// Naming tables: the article, the found files, what each source gives, and
// the base-name list when every copy was written.
struct NamingCase {
    const char* title;
    const char* article;
    std::vector<std::string> found;
    PictureNaming naming;
    std::vector<std::vector<std::string>> copies;  // per kept source, in the order made
    std::vector<std::string> bases;
};

TEST(PlanPicturesTest, NamesAndBaseNames) {
    const PictureNaming interactive{};
    const PictureNaming scheduled{false, false, false};
    const PictureNaming picturesOnly{true, true, true};
    const std::vector<NamingCase> cases = {
        {"one source", "1234", {"1234.png"}, interactive, {{"1234s.jpg", "1234_big.jpg", "1234.jpg"}}, {"1234"}},
        {"two sources",
         "1234",
         {"1234.jpg", "1234_2.jpg"},
         interactive,
         {{"1234_1s.jpg", "1234_1_big.jpg", "1234_1.jpg"}, {"1234_2s.jpg", "1234_2_big.jpg", "1234_2.jpg"}},
         {"1234_1", "1234_2"}},
        {"a blank in the article", "AB 12", {"AB 12.jpg"}, interactive, {{"AB_12s.jpg", "AB_12_big.jpg", "AB_12.jpg"}},
         {"AB_12"}},
        {"a blank kept by the scheduled run", "AB 12", {"AB 12.jpg"}, scheduled,
         {{"AB 12s.jpg", "AB 12_big.jpg", "AB 12.jpg"}}, {"AB 12"}},
        {"a sub-folder", "1234", {"1234.jpg", "1234 photos/a.jpg"}, interactive,
         {{"1234_1s.jpg", "1234_1_big.jpg", "1234_1.jpg"}, {"1234_2s.jpg", "1234_2_big.jpg", "1234_2.jpg"}},
         {"1234_1", "1234_2"}},
        {"YML names", "77", {"77_bigi.jpg", "77_smpi.jpg"}, interactive, {{"77_big.jpg", "77.jpg"}, {"77s.jpg"}},
         {"77"}},
        {"YML names in the scheduled run", "77", {"77_smpi.jpg"}, scheduled, {{"77s.jpg", "77_big.jpg", "77.jpg"}},
         {"77"}},
        {"pictures only, three results", "1234", {"1234.jpg", "1234_big.jpg", "1234s.jpg"}, picturesOnly,
         {{"1234s.jpg", "1234_big.jpg", "1234.jpg"}}, {"1234"}},
        {"pictures only, two results", "1234", {"1234.jpg", "1234s.jpg"}, picturesOnly,
         {{"1234s.jpg", "1234_big.jpg", "1234.jpg"}}, {"1234"}},
    };
    const fs::path folder = "/pics";
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<fs::path> found;
        for (const std::string& f : c.found) found.push_back(folder / f);
        const kestrel::ProductPicturePlan plan = kestrel::PlanProductPictures(c.article, found, folder, c.naming);
        ASSERT_EQ(plan.sources.size(), c.copies.size());
        std::vector<std::vector<bool>> written;
        for (std::size_t i = 0; i < plan.sources.size(); ++i) {
            std::vector<std::string> names;
            for (const auto& copy : plan.sources[i].copies) names.push_back(copy.name);
            EXPECT_EQ(names, c.copies[i]);
            written.emplace_back(names.size(), true);
        }
        EXPECT_EQ(kestrel::BaseNamesOfCopies(plan, written), c.bases);
    }
}

TEST(PlanPicturesTest, ABaseNameNeedsItsSmallAndBigCopies) {
    const fs::path folder = "/pics";
    const auto two = kestrel::PlanProductPictures("1", {folder / "1a.jpg", folder / "1b.jpg"}, folder, {});
    // The first source's big copy was not written.
    EXPECT_EQ(kestrel::BaseNamesOfCopies(two, {{true, true, false}, {true, false, true}}),
              (std::vector<std::string>{"1_2"}));
    // Only the "_bigi" picture arrived: no small copy, so no name.
    const auto yml = kestrel::PlanProductPictures("77", {folder / "77_bigi.jpg"}, folder, {});
    EXPECT_TRUE(kestrel::BaseNamesOfCopies(yml, {{true, true}}).empty());
    EXPECT_EQ(yml.sources[0].copies[0].kind, CopyKind::Full);
}

// One file, several articles whose templates match it: the longest article
// owns it, never two; a name no article of the run matches is anybody's.
TEST_F(FindPicturesTest, APictureBelongsToTheLongestArticleThatMatchesIt) {
    for (const char* name : {"12.jpg", "12_2.jpg", "123.jpg", "123_1.jpg", "1234 вид сбоку.jpg", "AB 12.png",
                             "ab 12 x.png", "999.jpg"})
        Touch(name);
    Touch("123 фото/a.jpg");
    Touch("12 фото/b.jpg");
    const std::vector<std::string> articles = {"12", "123", "AB 12", "12", "", "AB 1"};
    const kestrel::PictureOwners owners(dir.path(), "articul*.*", false, articles);
    auto find = [&](const std::string& article, const std::string& tmpl = "articul*.*") {
        std::vector<std::string> out;
        for (const fs::path& p : kestrel::FindProductPictures(dir.path(), article, tmpl, false, &owners))
            out.push_back(p.lexically_relative(dir.path()).generic_string());
        return out;
    };
    EXPECT_EQ(find("12"), (std::vector<std::string>{"12.jpg", "12_2.jpg", "12 фото/b.jpg"}));
    EXPECT_EQ(find("123"), (std::vector<std::string>{"123.jpg", "1234 вид сбоку.jpg", "123_1.jpg", "123 фото/a.jpg"}));
    EXPECT_EQ(find("AB 12"), (std::vector<std::string>{"ab 12 x.png", "AB 12.png"}));
    EXPECT_TRUE(find("AB 1").empty());
    // Without the run's articles, every match is taken, as one product alone
    // would take it.
    EXPECT_EQ(Find("12").size(), 6u);

    // A template with the article inside the name.
    Touch("фото-12-1.jpg");
    Touch("фото-123-1.jpg");
    const kestrel::PictureOwners inside(dir.path(), "фото-articul*.*", false, articles);
    std::vector<std::string> got;
    for (const fs::path& p : kestrel::FindProductPictures(dir.path(), "12", "фото-articul*.*", false, &inside))
        got.push_back(p.lexically_relative(dir.path()).generic_string());
    EXPECT_EQ(got, (std::vector<std::string>{"фото-12-1.jpg", "12 фото/b.jpg"}));

    // Of two articles as long as one another, the first of the run.
    Touch("x-ab.jpg");
    const kestrel::PictureOwners tie(dir.path(), "*articul*.*", false, {"x-a", "-ab"});
    EXPECT_TRUE(tie.Owns("x-a", "x-ab.jpg"));
    EXPECT_FALSE(tie.Owns("-ab", "x-ab.jpg"));
}

}  // namespace
