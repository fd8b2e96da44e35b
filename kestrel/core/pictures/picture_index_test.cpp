/*
 * Checks the picture lookup that lists a folder once against a plain reference that reads the
 * folder again for each article asked about. The reference settles at construction which article
 * of the run owns which entry, then its Find filters a fresh listing by pattern and by that
 * ownership. Small tests pin down single rules with files made in a temporary folder: result
 * order, articles that lead outside the folder, and ownership among overlapping articles. A broad
 * test then runs both lookups over many templates, articles and modes and expects equal lists. The
 * last test goes through a whole picture step and removes pictures between products.
 */
#include "kestrel/core/pictures/picture_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrel/core/pictures/picture_names.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/stage/prepared_run.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/test_support.h"

namespace {

using kestrel::NamePattern;
using kestrel::PictureFolderIndex;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The lookup as it was before the index: the folder listed again for every
// product, and every entry tried against the product's pattern; an entry
// goes to the longest article of the run that matches it. The index must
// give the same files in the same order.
class ListingPerProduct {
public:
    // With null articles owner_ stays empty, so Find treats every entry as free to take, as for a
    // product on its own.
    ListingPerProduct(const fs::path& folder, std::string_view pictureTemplate, bool picturesOnly,
                      const std::vector<std::string>* articles)
        : folder_(folder), template_(pictureTemplate), picturesOnly_(picturesOnly) {
        if (articles) FindOwners(*articles);
    }

    std::vector<fs::path> Find(std::string_view article) const {
        std::vector<fs::path> found;
        // Turned away before a pattern is built or the folder is read, so such an article gets
        // neither files nor a sub-folder.
        if (!kestrel::ArticleMayNamePictures(article)) return found;
        const NamePattern anyExtension = AnyExtension(article);
        const NamePattern pattern = FilePattern(article);
        // An entry without an owner is open to whoever asks. The owner is compared with its exact
        // spelling, so when the run holds "ёлка", asking for "ЁЛКА" gives nothing that "ёлка"
        // owns, although the patterns themselves disregard case.
        const auto mine = [&](const std::string& name) {
            const auto it = owner_.find(name);
            return it == owner_.end() || it->second == article;
        };
        const std::vector<platform::FolderEntry> entries = Entries(folder_);
        for (const platform::FolderEntry& e : entries)
            if (pattern.Matches(e.name) && IsFile(folder_, e) && mine(e.name)) found.push_back(folder_ / e.name);
        // A second pass, so that sub-folder files come after the files of the folder itself,
        // wherever the sub-folder's name sorts. Sub-folders are matched by the article and "*.*"
        // even when the template is something else, and one owned by another article is passed
        // over in favour of the next that matches.
        for (const platform::FolderEntry& e : entries) {
            if (e.kind != platform::FolderEntry::Kind::Folder || !anyExtension.Matches(e.name) || !mine(e.name))
                continue;
            const fs::path sub = folder_ / e.name;
            for (const platform::FolderEntry& f : Entries(sub))
                if (IsFile(sub, f)) found.push_back(sub / f.name);
            // The first match ends the search even if it held no files: with "1234 empty" listed
            // ahead of "1234 photos", article "1234" gets nothing from either.
            break;
        }
        return found;
    }

private:
    static std::vector<platform::FolderEntry> Entries(const fs::path& folder) {
        try {
            return platform::ListFolderEntriesSorted(folder);
        } catch (const std::exception&) {
            // A folder that cannot be listed counts as empty, which is also what the index
            // promises, so the two can be compared without handling errors.
            return {};
        }
    }
    // A link counts by its target: one to a regular file is a file, while a dead link or one to a
    // folder is not. The error_code overload keeps a link that cannot be followed from throwing.
    static bool IsFile(const fs::path& folder, const platform::FolderEntry& e) {
        std::error_code ec;
        return e.kind == platform::FolderEntry::Kind::File ||
               (e.kind == platform::FolderEntry::Kind::Link && fs::is_regular_file(folder / e.name, ec));
    }
    // Only the tail is parsed as wildcards; the article is joined on as literal text.
    static NamePattern AnyExtension(std::string_view article) {
        return NamePattern::Literal(article).Append(NamePattern::FromWildcards("*.*"));
    }
    NamePattern FilePattern(std::string_view article) const {
        return picturesOnly_ ? AnyExtension(article) : NamePattern::FromTemplate(platform::Trim(template_), article);
    }
    // An entry goes to the longest article of the run that matches it (the
    // first of the longest); only the articles that are a part of its name
    // are tried.
    void FindOwners(const std::vector<std::string>& articles) {
        // length comes from PatternLength and decides which article wins; it is separate from the
        // byte size of the lowered text, which is used only to cut parts out of names.
        struct Candidate {
            std::string article;
            std::size_t length;
            std::size_t rank;
        };
        // Articles that differ only in case, such as "Ж-15" and "ж-15", share one key and stay
        // separate candidates under it.
        std::unordered_map<std::string, std::vector<Candidate>> byLower;
        std::vector<std::size_t> lengths;
        std::size_t rank = 0;
        for (const std::string& article : articles) {
            if (!kestrel::ArticleMayNamePictures(article)) continue;
            const std::string lower = platform::Utf8Lower(article);
            std::vector<Candidate>& same = byLower[lower];
            // Only an identical spelling is a repeat. It is skipped before rank++ runs, so the
            // first occurrence keeps its place in the run.
            if (std::any_of(same.begin(), same.end(), [&](const Candidate& c) { return c.article == article; }))
                continue;
            same.push_back({article, kestrel::PatternLength(article), rank++});
            if (std::find(lengths.begin(), lengths.end(), lower.size()) == lengths.end()) lengths.push_back(lower.size());
        }
        // When matches must begin with the article, only the beginning of a name needs trying. A
        // template without "articul" leaves this false, so for "*.jpg" a file goes to an article
        // found anywhere in its name, and to nobody if there is none.
        const bool atStart = picturesOnly_ || platform::Utf8Lower(platform::Trim(template_)).starts_with("articul");
        for (const platform::FolderEntry& e : Entries(folder_)) {
            const bool folder = e.kind == platform::FolderEntry::Kind::Folder;
            if (!folder && !IsFile(folder_, e)) continue;
            const std::string lower = platform::Utf8Lower(e.name);
            const Candidate* best = nullptr;
            // Offsets are bytes of the lowered name. A sub-folder is tried at offset 0 only,
            // whatever the template, because its pattern begins with the article.
            for (std::size_t i = 0; i < lower.size() && (i == 0 || !(atStart || folder)); ++i) {
                for (const std::size_t length : lengths) {
                    if (i + length > lower.size()) continue;
                    // Cutting the name into parts of the known lengths finds the possible articles
                    // by hash. In "x-ab.jpg" with "*articul*.*", offset 0 gives "x-a" and offset 1
                    // gives "-ab".
                    const auto it = byLower.find(lower.substr(i, length));
                    if (it == byLower.end()) continue;
                    for (const Candidate& c : it->second) {
                        // Passes over a candidate that could not improve on the best so far. For
                        // "фото-123-1.jpg" with "фото-articul*.*", "12" matches first, then "123"
                        // is longer and replaces it; of equal lengths, the lower rank stays.
                        if (best && (c.length < best->length || (c.length == best->length && c.rank > best->rank)))
                            continue;
                        // Holding the article's text is not enough, the whole pattern has to
                        // match. best points into byLower, which must not change while the entries
                        // are being walked.
                        if ((folder ? AnyExtension(c.article) : FilePattern(c.article)).Matches(e.name)) best = &c;
                    }
                }
            }
            if (best) owner_[e.name] = best->article;
        }
    }

    fs::path folder_;
    std::string template_;
    bool picturesOnly_;
    // Entry name, as listed, to the article that owns it, in the run's spelling. A name that is
    // absent belongs to nobody.
    std::unordered_map<std::string, std::string> owner_;
};

class PictureIndexTest : public ::testing::Test {
protected:
    void Touch(const std::string& relative) {
        fs::create_directories((dir.path() / relative).parent_path());
        WriteFile(dir.path() / relative, "x");
    }
    // Paths relative to the temporary folder with forward slashes, so expectations can be written
    // as plain text on any platform.
    std::vector<std::string> Relative(const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const fs::path& p : paths) out.push_back(p.lexically_relative(dir.path()).generic_string());
        return out;
    }
    // Makes a new index on every call, so files touched earlier in the test are in its listing.
    std::vector<std::string> Find(const std::string& article, const std::string& tmpl = "articul*.*",
                                  bool picturesOnly = false, const std::vector<std::string>* articles = nullptr) {
        return Relative(PictureFolderIndex(dir.path(), tmpl, picturesOnly, articles).Find(article));
    }
    TempDir dir;
};

TEST_F(PictureIndexTest, TemplateMatchesThenTheFirstSubFolder) {
    Touch("1234.png");
    Touch("1234_b.JPG");
    Touch("12345.jpg");
    Touch("999.jpg");
    Touch("1234 photos/b.jpg");
    Touch("1234 photos/a.jpg");
    Touch("1234 photos/deeper/c.jpg");
    Touch("1234 zz/d.jpg");  // only the first sub-folder is read
    // Names are ordered by the character after "1234": the dot, then "5", then the underscore.
    // "12345.jpg" is included because no articles of a run were given to claim it.
    EXPECT_EQ(Find("1234"), (std::vector<std::string>{"1234.png", "12345.jpg", "1234_b.JPG", "1234 photos/a.jpg",
                                                      "1234 photos/b.jpg"}));
    EXPECT_EQ(Find("999", "articul.jpg"), (std::vector<std::string>{"999.jpg"}));
    EXPECT_EQ(Relative(PictureFolderIndex(dir.path(), "articul*.*", false).Find("999")),
              (std::vector<std::string>{"999.jpg"}));
}

TEST_F(PictureIndexTest, AnArticleReachingOutsideFindsNothing) {
    Touch("inner/x.jpg");
    Touch("pics/1.jpg");
    // The index is rooted in "pics" while "inner/x.jpg" really exists beside it, so an article
    // that climbed out would have something to find.
    const PictureFolderIndex pics(dir.path() / "pics", "articul*.*", false);
    EXPECT_TRUE(pics.Find("../inner/x").empty());
    EXPECT_TRUE(pics.Find("..").empty());
    EXPECT_TRUE(pics.Find("*").empty());
    EXPECT_EQ(pics.Find("1").size(), 1u);
    EXPECT_TRUE(PictureFolderIndex(dir.path() / "missing", "articul*.*", false).Find("1").empty());
}

// One file, several articles whose templates match it: the longest article
// owns it, never two; a name no article of the run matches is anybody's.
TEST_F(PictureIndexTest, APictureBelongsToTheLongestArticleThatMatchesIt) {
    for (const char* name : {"12.jpg", "12_2.jpg", "123.jpg", "123_1.jpg", "1234 вид сбоку.jpg", "AB 12.png",
                             "ab 12 x.png", "999.jpg", "фото-12-1.jpg", "фото-123-1.jpg", "x-ab.jpg"})
        Touch(name);
    Touch("123 фото/a.jpg");
    Touch("12 фото/b.jpg");
    // Holds a repeat and an empty article on purpose. "AB 1" matches both "AB 12" pictures but
    // loses them to the longer article, and "1234 вид сбоку.jpg" falls to "123" because "1234" is
    // not in this run.
    const std::vector<std::string> articles = {"12", "123", "AB 12", "12", "", "AB 1"};
    EXPECT_EQ(Find("12", "articul*.*", false, &articles), (std::vector<std::string>{"12.jpg", "12_2.jpg", "12 фото/b.jpg"}));
    EXPECT_EQ(Find("123", "articul*.*", false, &articles),
              (std::vector<std::string>{"123.jpg", "1234 вид сбоку.jpg", "123_1.jpg", "123 фото/a.jpg"}));
    EXPECT_EQ(Find("AB 12", "articul*.*", false, &articles), (std::vector<std::string>{"ab 12 x.png", "AB 12.png"}));
    EXPECT_TRUE(Find("AB 1", "articul*.*", false, &articles).empty());
    // Without the run's articles, every match is taken, as one product alone
    // would take it.
    EXPECT_EQ(Find("12").size(), 6u);
    // A template with the article inside the name.
    EXPECT_EQ(Find("12", "фото-articul*.*", false, &articles),
              (std::vector<std::string>{"фото-12-1.jpg", "12 фото/b.jpg"}));
    // Of two articles as long as one another, the first of the run.
    const std::vector<std::string> tie = {"x-a", "-ab"};
    // Both articles have three characters and both patterns match "x-ab.jpg", so the place in the
    // run decides: "x-a" is first and the other gets nothing.
    EXPECT_EQ(Find("x-a", "*articul*.*", false, &tie), (std::vector<std::string>{"x-ab.jpg"}));
    EXPECT_TRUE(Find("-ab", "*articul*.*", false, &tie).empty());
}

// The index against the listing per product, on a folder of awkward names:
// articles that begin others, letter case (Cyrillic too), blanks, wildcards
// and dots in names and articles, names without an extension, links,
// sub-folders; every kind of template; with and without the run's articles;
// articles of the run and others.
TEST_F(PictureIndexTest, FindsWhatAListingPerProductFinds) {
    for (const char* name :
         {"12.jpg", "12_2.jpg", "12s.jpg", "12_big.jpg", "123.jpg", "123_1.jpg", "1234.PNG", "1234_b.JPG",
          "12345.jpg", "1234 вид сбоку.jpg", "AB 12.png", "ab 12 x.png", "999.jpg", "фото-12-1.jpg", "ФОТО-12-2.JPG",
          "фото-123-1.jpg", "Ж-15.jpg", "ж-15_2.png", "a*1.jpg", "a*", "x-ab.jpg", "...x.jpg", "..jpg", "A1", "12",
          "README", "Ёлка.jpg", "ёлка 2.jpg", "s.jpg", "pic_77_1.gif", "PIC_77_2.jpg", "77-77.jpg", "1 2.jpg"})
        Touch(name);
    for (const char* name : {"1234 photos/b.jpg", "1234 photos/A.jpg", "1234 photos/deeper/c.jpg", "1234 zz/d.jpg",
                             "123 фото/a.jpg", "12 фото/b.jpg", "AB 12 folder/x.jpg", "ж-15 фото/1.jpg", "Ab/y.jpg",
                             "ab.d/z.jpg", "ЁЛКА/e.jpg", "77/f.jpg"})
        Touch(name);
    // Sorts ahead of "1234 photos", so both lookups have to stop at a matching sub-folder that has
    // no files.
    fs::create_directories(dir / "1234 empty");
    // Three kinds of link whose names all match "12*.*": to a file, to nothing and to a folder.
    // Only the first may be found as a picture.
    fs::create_symlink(dir / "12.jpg", dir / "12link.jpg");
    fs::create_symlink(dir / "gone.jpg", dir / "12dead.jpg");
    fs::create_symlink(dir / "12 фото", dir / "12 linked folder");

    const std::vector<std::string> articles = {"12", "123", "AB 12", "12", "", " ", "AB 1", "1234", "Ж-15", "ж-15",
                                               "a*", "*", "..", "x-a", "-ab", "ab", "ёлка", "1", "999", "A", "фото",
                                               "77", "Ab", "1 2", "a/b", "12345"};
    // Asks for the run's own articles and for strangers to it, since a stranger may still take
    // entries that nobody owns.
    std::vector<std::string> asked = articles;
    for (const char* other : {"12 ", "1234 photos", "ЁЛКА", "s", "nothing", "a", "AB", "ФОТО-12", "x", "b", "."})
        asked.push_back(other);
    // Covers the article at the start, after literal text, after a wildcard, twice and not at all,
    // as well as a template in other case with blanks around it.
    const char* templates[] = {"articul*.*",      "articul.jpg", "фото-articul*.*", "*articul*.*", "?articul*.*",
                               "Pic_ARTICUL_?.*", "articul-articul.jpg", "*.jpg",     "  ARTICUL*.JPG  ", "*-articul.*"};
    int compared = 0;
    for (const char* tmpl : templates) {
        for (const bool picturesOnly : {false, true}) {
            for (const bool known : {false, true}) {
                const std::vector<std::string>* run = known ? &articles : nullptr;
                const ListingPerProduct before(dir.path(), tmpl, picturesOnly, run);
                const PictureFolderIndex index(dir.path(), tmpl, picturesOnly, run);
                for (const std::string& article : asked) {
                    // Compares the lists as they stand, so a difference in order fails as well as
                    // a missing or extra file.
                    EXPECT_EQ(Relative(index.Find(article)), Relative(before.Find(article)))
                        << "template \"" << tmpl << "\", article \"" << article << "\""
                        << (picturesOnly ? ", pictures only" : "") << (known ? ", the run's articles known" : "");
                    ++compared;
                }
            }
        }
    }
    // Shows that the loops really ran: 10 templates, 2 modes, with and without the run, and 37
    // articles asked make 1480 comparisons.
    EXPECT_EQ(compared, 10 * 2 * 2 * static_cast<int>(asked.size()));
}

// The folder is listed when the run's first product asks for its pictures: a
// picture removed after that is still named, and its copies are counted
// among those the run could not make, with the reason; a sub-folder is read
// when its product asks, so one removed before gives nothing.
TEST_F(PictureIndexTest, APictureRemovedAfterTheListingIsToldAsNotCopied) {
    const fs::path pics = dir / "pics";
    const fs::path out = dir / "out";
    fs::create_directories(out / "Image01");
    fs::create_directories(pics / "3 photos");
    WriteFile(pics / "1.jpg", "one");
    WriteFile(pics / "2.jpg", "two");
    WriteFile(pics / "3 photos" / "a.jpg", "three");
    kestrel::PreparedRun run;
    run.settings.PictureFolder = pics.string();
    run.settings.OutFolder = out.string();
    kestrel::PictureStep step;
    kestrel::testing::RecordingReporter reporter;
    int copies = 0;
    step.BeginRun(run);
    step.KnowArticles({"1", "2", "3"});
    // The first request has to come before the removals below, since it is what fixes the listing
    // that "2.jpg" is later found in.
    EXPECT_EQ(step.Process("1", {}, {}, copies), std::vector<std::string>{"1"});
    fs::remove(pics / "2.jpg");
    fs::remove_all(pics / "3 photos");
    EXPECT_EQ(step.Process("2", {}, {}, copies), std::vector<std::string>{"2"});
    EXPECT_TRUE(step.Process("3", {}, {}, copies).empty());
    step.FinishRun(reporter);
    const kestrel::PictureStep::Skipped skipped = step.SkippedCopies();
    // Product "3" named no picture and so has no part in these figures; the first copy that failed
    // belongs to "2.jpg".
    EXPECT_EQ(skipped.count, 3);
    EXPECT_EQ(skipped.first, "2s.jpg");
    EXPECT_TRUE(skipped.reason.starts_with("не найден")) << skipped.reason;
    EXPECT_EQ(copies, 6);
    EXPECT_TRUE(fs::exists(out / "Image01" / "1.jpg"));
    EXPECT_FALSE(fs::exists(out / "Image01" / "2.jpg"));
    EXPECT_FALSE(fs::exists(out / "Image01" / "3.jpg"));
}

}  // namespace
