/*
 * Checks pattern matching, the article filter, and the naming of copies with the base-name list
 * that follows from it. The naming tests build paths under a made-up folder and pass them through
 * PlanProductPictures, then feed the plan and a table of written copies to BaseNamesOfCopies.
 * Planning works on path text alone, so no picture or folder has to exist.
 */
#include "kestrel/core/pictures/picture_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kestrel::CopyKind;
using kestrel::NamePattern;
using kestrel::PictureNaming;
namespace fs = std::filesystem;

TEST(NamePatternTest, MatchesAsThePlatformWildcardsDo) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The names differ from the patterns in case as well, so a row can fail through the lowering
    // as much as through the wildcards.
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
    // The article's "*" must meet a real "*" in the name; here it meets "b". The template's own
    // "*" comes after it and cannot help.
    EXPECT_FALSE(NamePattern::FromTemplate("articul*.*", "A*").Matches("AB.jpg"));
    EXPECT_FALSE(NamePattern::FromTemplate("articul*.*", "?").Matches("x.jpg"));
    EXPECT_TRUE(NamePattern::FromTemplate("Pic_ARTICUL_?.*", "77").Matches("pic_77_1.gif"));
    // Two keys in one template: both are replaced, and the "-" between them stays.
    EXPECT_TRUE(NamePattern::FromTemplate("articul-articul.jpg", "x").Matches("X-x.jpg"));
}

TEST(ArticleTest, ArticlesThatWouldLeaveTheFolderNameNothing) {
    // The explicit length 3 keeps the NUL and the "b" after it in the string; built from the bare
    // literal it would be just "a", a good article.
    const std::vector<std::string> bad = {"",    "  ",  ".",  "..", "../1234", "a/b", "a\\b",
                                          "C:",  std::string("a\0b", 3), "a\tb", "a\x7f"};
    for (const std::string& article : bad) EXPECT_FALSE(kestrel::ArticleMayNamePictures(article)) << article;
    for (const char* good : {"1234", "AB 12", "Ж-15", "a.b", "...x"})
        EXPECT_TRUE(kestrel::ArticleMayNamePictures(good)) << good;
}

// Naming tables: the article, the found files, what each source gives, and
// the base-name list when every copy was written.
struct NamingCase {
    const char* title;
    const char* article;
    std::vector<std::string> found;
    PictureNaming naming;
    // Skipped pictures have no row here, so "pictures only, three results" finds three files but
    // lists one row.
    std::vector<std::vector<std::string>> copies;  // per kept source, in the order made
    std::vector<std::string> bases;
};

TEST(PlanPicturesTest, NamesAndBaseNames) {
    const PictureNaming interactive{};
    // The values follow the field order of PictureNaming: blanksToUnderscores, picturesOnly,
    // ymlNames. Reordering those fields would silently change what these runs test.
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
        // This must stop the test on a mismatch, because the loop below uses the plan's index to
        // read c.copies.
        ASSERT_EQ(plan.sources.size(), c.copies.size());
        std::vector<std::vector<bool>> written;
        for (std::size_t i = 0; i < plan.sources.size(); ++i) {
            std::vector<std::string> names;
            for (const auto& copy : plan.sources[i].copies) names.push_back(copy.name);
            EXPECT_EQ(names, c.copies[i]);
            // One entry for each planned copy, so a "_smpi" source gets a row of one and a "_bigi"
            // source a row of two.
            written.emplace_back(names.size(), true);
        }
        EXPECT_EQ(kestrel::BaseNamesOfCopies(plan, written), c.bases);
    }
}

TEST(PlanPicturesTest, ABaseNameNeedsItsSmallAndBigCopies) {
    const fs::path folder = "/pics";
    // Two pictures under the default naming get the bases "1_1" and "1_2". Their rows below read
    // small, full, big: the first lacks its big copy, while the second lacks only the full-size
    // one and still gives its name.
    const auto two = kestrel::PlanProductPictures("1", {folder / "1a.jpg", folder / "1b.jpg"}, folder, {});
    // The first source's big copy was not written.
    EXPECT_EQ(kestrel::BaseNamesOfCopies(two, {{true, true, false}, {true, false, true}}),
              (std::vector<std::string>{"1_2"}));
    // Only the "_bigi" picture arrived: no small copy, so no name.
    const auto yml = kestrel::PlanProductPictures("77", {folder / "77_bigi.jpg"}, folder, {});
    // The two entries stand for the full-size and the big copy, the only ones a "_bigi" source
    // gives.
    EXPECT_TRUE(kestrel::BaseNamesOfCopies(yml, {{true, true}}).empty());
    // With no small copy planned, the full-size one moves to index 0, so an index alone does not
    // tell the kind of a copy.
    EXPECT_EQ(yml.sources[0].copies[0].kind, CopyKind::Full);
}

}  // namespace
