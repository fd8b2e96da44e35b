/*
 * Runs YmlCatalogueReader as a whole, on catalogues from disk or from a local HTTP server, inside
 * a temporary folder. The fixture's Read passes the reporter's stop token to the run, and its
 * callback records each offer together with the pictures in place at that moment. The tests then
 * compare these records, the reporter's events, the files left behind and, in places, the requests
 * the server saw. The case of a failing write runs in a child process, because it lowers a limit
 * of the whole process.
 */
#include "kestrel/core/yml/yml_catalogue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/stage/prepared_run.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/yml/yml_reader.h"
#include "platform/concurrency/waits.h"
#include "platform/text/cp1251.h"
#include "tests/support/http_test_server.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/yml_site.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::kJpeg;
using testing::kPng;
using testing::Site;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Adds two things to the recording: the tray hints, and a threshold that the fixture's callback
// compares with its count of offers. At -1 the callback requests no stop.
class Reporter : public testing::RecordingReporter {
public:
    std::vector<std::string> trayHints;
    int stopAfterOffers = -1;  // the run is asked to stop once this many offers came
    void TrayHint(const std::string& text) override { trayHints.push_back(text); }
};

class YmlCatalogueTest : public ::testing::Test {
protected:
    PreparedRun Run() {
        PreparedRun run;
        run.inputKind = InputKind::Yml;
        // An empty first bound leaves the start of the window open; the test of the window sets
        // both bounds itself.
        run.settings.NomFirstStr = "";
        return run;
    }
    // Reads and collects; the offers' pictures must be in place on arrival.
    bool Read(PreparedRun run, const std::string& source, Reporter& reporter, DownloadLimits limits = {}) {
        // Each call makes a new reader over the same folder. In tests that read several times, the
        // later calls therefore also go through the emptying of an existing work folder.
        YmlCatalogueReader reader(dir_ / "YMLOrvalis", limits);
        run.stop = reporter.StopToken();  // as the run's handle gives it
        offers_.clear();
        categories_.clear();
        arrivedWithPictures_.clear();
        // emptySeen_ is not reset with the others: it adds up over all reads of a test.
        count_ = 0;
        return reader.Parse(
            run, source,
            [&](YmlOffer& o) {
                ++count_;
                // The stop is requested while the offer is being handed over, so this offer is
                // still recorded and the reader notices the stop before the next one.
                if (reporter.stopAfterOffers >= 0 && count_ >= reporter.stopAfterOffers) reporter.RequestStop();
                std::vector<std::string> names;
                // The underscore belongs to the prefix, so offer 1 does not claim the pictures of
                // offer 12. A file of size zero is counted apart: it would mean that a picture got
                // its name before its bytes.
                for (const auto& e : fs::directory_iterator(reader.PictureFolder()))
                    if (fs::file_size(e.path()) == 0) ++emptySeen_;
                    else if (e.path().filename().string().rfind(o.id + "_", 0) == 0)
                        names.push_back(e.path().filename().string());
                // A directory is listed in no fixed order, so the names are sorted before they are
                // joined.
                std::sort(names.begin(), names.end());
                std::string present;
                // A blank follows each name, the last one too; the expected strings end in one,
                // and an offer without pictures gives an empty string.
                for (const std::string& n : names) present += n + " ";
                arrivedWithPictures_.push_back(present);
                // The move comes last because the id is still needed above.
                offers_.push_back(std::move(o));
            },
            categories_, reporter);
    }
    fs::path Images() { return dir_ / "YMLOrvalis" / "Images"; }

    testsupport::TempDir dir_;
    std::vector<YmlOffer> offers_;
    std::vector<YmlCategory> categories_;
    std::vector<std::string> arrivedWithPictures_;
    int count_ = 0;
    int emptySeen_ = 0;
};

TEST_F(YmlCatalogueTest, AStoreCatalogueByAddressWithItsPictures) {
    Site site;
    site.files["/img/12s.jpg"] = kJpeg + "-small";
    // The catalogue names only 12s.jpg. With SiteOrvalis on, the reader has to work out this
    // address for the big copy by itself.
    site.files["/img/12.jpg"] = kJpeg + "-big";
    site.files["/img/13.png"] = kPng;
    // The small copy of 13.png answers with a page, so offer 13 ends with its big picture alone.
    site.files["/img/13s.png"] = "<html>not a picture</html>";
    // The document is sent in cp1251, while the names are expected as this source spells them, so
    // the reading has to convert them.
    site.files["/yml"] = platform::ToCp1251(Catalogue(
        "<offer id=\"12\"><name>Чашка</name><picture>" + site.Url("/img/12s.jpg") + "</picture>"
        "<picture>" + site.Url("/img/gone.jpg") + "</picture></offer>\n"
        "<offer id=\"13\"><name>Блюдце</name><picture>" + site.Url("/img/13.png") + "</picture></offer>\n"
        "<offer id=\"14\"><name>Ложка</name><picture>" + site.Url("/img/14.JPG") + "</picture></offer>\n"));
    PreparedRun run = Run();
    run.settings.SiteOrvalis = true;
    Reporter reporter;
    ASSERT_TRUE(Read(run, site.Url("/yml"), reporter));
    // The streamed event is only read when the check fails, and then there is at least one.
    EXPECT_TRUE(reporter.events.empty()) << reporter.events[0];
    ASSERT_EQ(offers_.size(), 3u);
    EXPECT_EQ(offers_[0].name, "Чашка");
    // This category comes from the Catalogue helper, as the offers above bring none.
    EXPECT_EQ(categories_, (std::vector<YmlCategory>{{"3", "Посуда", "0"}}));
    // Each offer carries the names its pictures were given (also of those
    // that could not be fetched), which the run takes them by.
    EXPECT_EQ(offers_[0].pictureFiles,
              (std::vector<std::string>{"12_smpi.jpg", "12_bigi.jpg", "12_1_smpi.jpg", "12_1_bigi.jpg"}));
    EXPECT_EQ(offers_[1].pictureFiles, (std::vector<std::string>{"13_smpi.jpg", "13_bigi.jpg"}));
    // The upper-case extension is not taken for a picture: offer 14 gets no file names here and
    // causes no request below.
    EXPECT_TRUE(offers_[2].pictureFiles.empty());

    EXPECT_EQ(ReadFile(Images() / "12_smpi.jpg"), kJpeg + "-small");
    EXPECT_EQ(ReadFile(Images() / "12_bigi.jpg"), kJpeg + "-big");
    EXPECT_EQ(ReadFile(Images() / "13_bigi.jpg"), kPng);
    // A 404 and a page that is no picture leave no file; neither does ".JPG".
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Images())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"12_bigi.jpg", "12_smpi.jpg", "13_bigi.jpg"}));
    EXPECT_EQ(site.Requests("/img/14.JPG"), 0);
    // The missing picture is asked for once; the 404 leads to no second try.
    EXPECT_EQ(site.Requests("/img/gone.jpg"), 1);
    // Parse removes these two folders when the reading ends, while the downloaded catalogue and
    // the pictures stay for the run.
    EXPECT_FALSE(fs::exists(dir_ / "YMLOrvalis" / "Names"));
    EXPECT_FALSE(fs::exists(dir_ / "YMLOrvalis" / "Downloads"));
    // Each offer arrived with its pictures in place, and the folder never
    // held anything but whole pictures.
    EXPECT_EQ(arrivedWithPictures_, (std::vector<std::string>{"12_bigi.jpg 12_smpi.jpg ", "13_bigi.jpg ", ""}));
    EXPECT_EQ(emptySeen_, 0);
    EXPECT_TRUE(fs::exists(dir_ / "YMLOrvalis" / "yandex.xml"));
    EXPECT_FALSE(reporter.statuses.empty());
    // The first category forces an update without waiting for the interval, so there is a first
    // hint even in a very fast reading.
    EXPECT_EQ(reporter.trayHints.front().rfind("Kestrel Orvalis - ", 0), 0u);
}

TEST_F(YmlCatalogueTest, OneFetchForBothCopiesAndNothingOutsideTheWindow) {
    Site site;
    site.files["/p/foto.jpg"] = kJpeg;  // asked for as "foto.jpg?o=N": never fetched
    std::string offers;
    // Each offer has two pictures: an address ending in a query, and one with a plain file name of
    // its own.
    for (int i = 1; i <= 4; ++i)
        offers += "<offer id=\"" + std::to_string(i) + "\"><picture>" + site.Url("/p/foto.jpg") + "?o=" +
                  std::to_string(i) + "</picture><picture>" + site.Url("/p/") + "f" + std::to_string(i) +
                  ".jpg</picture></offer>\n";
    site.files["/p/f3.jpg"] = kJpeg + "3";
    WriteFile(dir_ / "c.xml", Catalogue(offers));
    PreparedRun run = Run();
    run.settings.SiteOrvalis = false;
    // Equal bounds make a window of one, which takes the third of the four offers.
    run.settings.NomFirstStr = "3";
    run.settings.NomLastStr = "3";
    Reporter reporter;
    ASSERT_TRUE(Read(run, (dir_ / "c.xml").string(), reporter));
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].id, "3");
    // "foto.jpg?o=3" has no picture extension; "f3.jpg" is the big and the
    // small picture at once: one request, two files.
    EXPECT_EQ(site.Requests("/p/f3.jpg"), 1);
    EXPECT_EQ(ReadFile(Images() / "3_smpi.jpg"), kJpeg + "3");
    EXPECT_EQ(ReadFile(Images() / "3_bigi.jpg"), kJpeg + "3");
    // The total also covers the address with the query, which offer 3 must not have asked for
    // either.
    EXPECT_EQ(site.server.Requests().size(), 1u);  // offers 1, 2 and 4 fetched nothing
}

TEST_F(YmlCatalogueTest, AnIdTooLongToNameAFileGetsNoPicturesAndTheReadingGoesOn) {
    Site site;
    // Common file systems allow 255 bytes in a file name, so 300 letters cannot become one.
    const std::string longId(300, 'L');
    site.files["/p/long.jpg"] = kJpeg + "-long";
    site.files["/p/12.jpg"] = kJpeg + "-12";
    WriteFile(dir_ / "c.xml", Catalogue("<offer id=\"" + longId + "\"><name>Длинный артикул</name><picture>" +
                                        site.Url("/p/long.jpg") + "</picture></offer>\n"
                                        "<offer id=\"12\"><name>Чашка</name><picture>" + site.Url("/p/12.jpg") +
                                        "</picture></offer>\n"));
    PreparedRun run = Run();
    run.settings.SiteOrvalis = false;
    Reporter reporter;
    ASSERT_TRUE(Read(run, (dir_ / "c.xml").string(), reporter));
    EXPECT_TRUE(reporter.events.empty());
    ASSERT_EQ(offers_.size(), 2u);
    // The id itself is neither cut nor replaced; only the pictures are given up.
    EXPECT_EQ(offers_[0].id, longId);
    EXPECT_EQ(offers_[1].id, "12");
    EXPECT_EQ(arrivedWithPictures_, (std::vector<std::string>{"", "12_bigi.jpg 12_smpi.jpg "}));
    // An offer without usable file names must not cost a download, even though the server has the
    // picture.
    EXPECT_EQ(site.Requests("/p/long.jpg"), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Images())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"12_bigi.jpg", "12_smpi.jpg"}));
}

TEST_F(YmlCatalogueTest, APictureAboveTheSizeLimitIsNotSaved) {
    Site site;
    // The body is above the 1000 bytes allowed below, while the other picture stays under them.
    site.files["/p/big.jpg"] = kJpeg + std::string(5000, 'x');
    site.files["/p/small.jpg"] = kJpeg;
    WriteFile(dir_ / "c.xml", Catalogue("<offer id=\"1\"><picture>" + site.Url("/p/big.jpg") + "</picture></offer>"
                                        "<offer id=\"2\"><picture>" + site.Url("/p/small.jpg") + "</picture></offer>"));
    PreparedRun run = Run();
    run.settings.SiteOrvalis = false;
    run.settings.PictPrefSmall = "_s";
    DownloadLimits limits;
    // This limit is for the pictures. A catalogue fetched by address has its own,
    // catalogueMaxBytes.
    limits.maxBytes = 1000;
    Reporter reporter;
    // A picture that is refused does not fail the reading: the result stays true and the next
    // offer still gets its own.
    ASSERT_TRUE(Read(run, (dir_ / "c.xml").string(), reporter, limits));
    EXPECT_FALSE(fs::exists(Images() / "1_bigi.jpg"));
    EXPECT_EQ(ReadFile(Images() / "2_bigi.jpg"), kJpeg);
}

TEST_F(YmlCatalogueTest, MessagesOfTheReading) {
    Site site;
    // The reader looks for this answer only in files shorter than 256 bytes and then does not
    // parse the file at all.
    site.files["/login"] = "login error!";
    site.files["/bad-doctype"] = "<?xml version=\"1.0\"?><!DOCTYPE price><price><offers><offer id=\"1\"/></offers></price>";
    // The same wrong document type as above, but with a category. One category is enough for a
    // true result even with a message, while an offer counts only when there is none.
    site.files["/bad-doctype-categories"] =
        "<?xml version=\"1.0\"?><!DOCTYPE price><price><categories><category id=\"1\">A</category></categories></price>";
    // The second offer is left open. The line number in the expected message depends on how
    // Catalogue lays out its text.
    site.files["/broken"] = Catalogue("<offer id=\"1\"><name>a</name></offer><offer id=\"2\">");
    // An entity declared in the document type, referenced over and over.
    std::string expanding;
    for (int i = 0; i < 200; ++i) expanding += "&big;";
    site.files["/entities"] = "<?xml version=\"1.0\"?>\n<!DOCTYPE yml_catalog [<!ENTITY big \"" +
                              std::string(1000, 'x') + "\">]>\n<yml_catalog><shop><offers><offer id=\"1\"><name>" +
                              expanding + "</name></offer></offers></shop></yml_catalog>";
    struct Case {
        std::string path;
        bool result;
        std::vector<std::string> events;
    };
    // The form in which the recording reporter keeps a problem box: the expected texts are
    // appended to it.
    const std::string error = "error|Error|";
    const Case cases[] = {
        {"/login", false, {error + std::string(kYmlWrongPasswordMessage)}},
        {"/missing", false, {error + std::string(kYmlDownloadFailedMessage)}},
        {"/bad-doctype", false, {error + std::string(kYmlWrongFormatMessage)}},
        {"/bad-doctype-categories", true, {error + std::string(kYmlWrongFormatMessage)}},
        {"/broken", false, {error + "Файл не является правильным yml-файлом (ошибка в строке 4); чтение остановлено."}},
        {"/entities", false, {error + "Файл не является правильным yml-файлом (ошибка в строке 2); чтение остановлено."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reporter reporter;
        EXPECT_EQ(Read(Run(), site.Url(c.path) + "?pas=tajna-77", reporter), c.result);
        EXPECT_EQ(reporter.events, c.events);
        // The password in the query must not show in a status text. The events need no such
        // search, since they are compared whole.
        for (const std::string& s : reporter.statuses) EXPECT_EQ(s.find("tajna-77"), std::string::npos) << s;
    }
}

// A catalogue by address is bounded: past the limit (4 GiB unless told) the
// download ends with a message and leaves no file, whether the server said
// the size or sends on and on.
TEST_F(YmlCatalogueTest, ACatalogueAboveItsLimitEndsTheDownload) {
    // The cast comes before the shift because 4 GiB does not fit in a 32-bit int.
    EXPECT_EQ(DownloadLimits{}.catalogueMaxBytes, std::int64_t{4} << 30);
    const std::string big = Catalogue(std::string(20000, ' ') + "<offer id=\"1\"><name>a</name></offer>");
    const std::string small = Catalogue("<offer id=\"1\"><name>a</name></offer>");
    // The handler refers to both texts, so they are declared before the server and outlive it.
    testsupport::HttpTestServer server([&](const testsupport::HttpRequest& r) {
        // The target carries the query as well, so only its start is compared.
        if (r.target.starts_with("/sized")) return testsupport::MakeReply(200, big);
        if (r.target.starts_with("/small")) return testsupport::MakeReply(200, small);
        testsupport::HttpReply endless;  // no length: the body runs until the server closes
        // Without a Content-Length the size cannot be known in advance; only counting the bytes as
        // they arrive can find the limit passed.
        endless.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big;
        return endless;
    });
    DownloadLimits limits;
    // An exact multiple of 1024, so the message reads "4 КиБ"; a limit of 4097 would be given in
    // bytes.
    limits.catalogueMaxBytes = 4096;
    for (const char* path : {"/sized?pas=tajna-77", "/endless?pas=tajna-77"}) {
        SCOPED_TRACE(path);
        Reporter reporter;
        EXPECT_FALSE(Read(Run(), server.Url(path), reporter, limits));
        EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|Не удачная попытка получения yml-файла!\r\n"
                                                            "Файл больше 4 КиБ, загрузка остановлена."});
        EXPECT_FALSE(fs::exists(dir_ / "YMLOrvalis" / "yandex.xml"));
        EXPECT_TRUE(offers_.empty());
    }
    // The same limits let a smaller catalogue through, so it was the size that ended the two
    // downloads above.
    Reporter reporter;
    EXPECT_TRUE(Read(Run(), server.Url("/small"), reporter, limits));
    EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
    EXPECT_EQ(offers_.size(), 1u);
}

// args: the catalogue's address, the work folder, the file for the events.
// Reads the catalogue with files limited to 8 KiB (a full disk, for root as
// for anyone); answers 0 when the reading failed.
int ReadWithFilesOf8KiB(const std::vector<std::string>& args) {
    // The exit codes tell the outcomes apart: 2 for wrong arguments, 3 when the limit could not be
    // set, 1 when the reading succeeded after all, and 0 for the expected failure.
    if (args.size() != 3) return 2;
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again without special rights.
    limited.rlim_cur = 8192;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 3;
    YmlCatalogueReader reader(fs::path(args[1]) / "YMLOrvalis");
    Reporter reporter;
    PreparedRun run;
    run.inputKind = InputKind::Yml;
    std::vector<YmlCategory> categories;
    const bool read = reader.Parse(run, args[0], [](YmlOffer&) {}, categories, reporter);
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The old limit is back by now, so writing the events cannot fail on the lowered one.
    std::string events;
    for (const std::string& e : reporter.events) events += e + "\n";
    // The child shares no memory with the test, so the events travel through a file.
    WriteFile(args[2], events);
    return read ? 1 : 0;
}

// Registered during static initialisation, before any test runs. The name has to match the one the
// test passes to ChildProcess::Action.
const bool kReadActionRegistered = testsupport::RegisterUnprivilegedAction("ReadWithFilesOf8KiB", ReadWithFilesOf8KiB);

// A catalogue that cannot be written ends the download with the reason and
// leaves no part of it behind.
TEST_F(YmlCatalogueTest, ACatalogueThatCannotBeWrittenEndsTheDownload) {
    ASSERT_TRUE(kReadActionRegistered);
    // The blanks alone are far above the 8 KiB the child may write, so the write fails in the
    // middle of the catalogue.
    const std::string big = Catalogue(std::string(100000, ' ') + "<offer id=\"1\"><name>a</name></offer>");
    testsupport::HttpTestServer server([&](const testsupport::HttpRequest&) { return testsupport::MakeReply(200, big); });
    testsupport::ChildProcess child = testsupport::ChildProcess::Action(
        "ReadWithFilesOf8KiB", {server.Url("/yml?pas=tajna-77"), dir_.path().string(), (dir_ / "events").string()});
    // Only 0 means that the reading failed as intended; the other codes point to the set-up or to
    // an unexpected success.
    ASSERT_EQ(child.Wait(), 0);
    const std::string events = ReadFile(dir_ / "events");
    const std::string head = "error|Error|Не удачная попытка получения yml-файла!\r\nНе удалось записать файл ";
    EXPECT_TRUE(events.starts_with(head)) << events;
    EXPECT_NE(events.find("yandex.xml"), std::string::npos) << events;
    EXPECT_EQ(events.find("tajna-77"), std::string::npos) << events;
    // A newline closes each event, so the first one after the file name must be the last character
    // of the text.
    EXPECT_EQ(events.find('\n', events.find("yandex.xml")), events.size() - 1) << events;  // one event
    EXPECT_FALSE(fs::exists(dir_ / "YMLOrvalis" / "yandex.xml"));
}

TEST_F(YmlCatalogueTest, AStopRequestEndsTheReading) {
    Site site;
    std::string offers;
    for (int i = 1; i <= 50; ++i)
        offers += "<offer id=\"" + std::to_string(i) + "\"><picture>" + site.Url("/p/") + std::to_string(i) +
                  ".jpg</picture></offer>\n";
    for (int i = 1; i <= 50; ++i) site.files["/p/" + std::to_string(i) + ".jpg"] = kJpeg;
    WriteFile(dir_ / "c.xml", Catalogue(offers));
    Reporter reporter;
    // The callback requests the stop while it takes the second offer. The reader checks for a stop
    // before each handover, so the count below is exactly two although 50 offers are there.
    reporter.stopAfterOffers = 2;
    EXPECT_FALSE(Read(Run(), (dir_ / "c.xml").string(), reporter));
    EXPECT_EQ(offers_.size(), 2u);
    // A stop is no error: Parse returns false and shows no box.
    EXPECT_TRUE(reporter.events.empty());
}

TEST_F(YmlCatalogueTest, AStopRequestEndsTheCatalogueDownload) {
    // The answer promises more than it sends and stays open meanwhile.
    testsupport::HttpTestServer server([](const testsupport::HttpRequest&) {
        testsupport::HttpReply reply;
        // With most of the promised bytes outstanding, the download cannot end as complete before
        // the stop is noticed.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<yml_catalog>";
        reply.holdOpenMs = 3000;
        return reply;
    });
    Reporter reporter;
    reporter.stopAfterSteps = 0;  // asked to stop from the start
    EXPECT_FALSE(Read(Run(), server.Url("/yml?pas=x"), reporter));
    EXPECT_TRUE(reporter.events.empty());
    // The part already received must not stay under the catalogue's name.
    EXPECT_FALSE(fs::exists(dir_ / "YMLOrvalis" / "yandex.xml"));
}

// A catalogue file that is empty, or that a store answered with an empty
// body, or that holds no offer: the run ends with the reason in a box.
TEST_F(YmlCatalogueTest, ACatalogueThatGivesNothingEndsTheRunWithItsReason) {
    Site site;
    site.files["/yml"] = "";
    WriteFile(dir_ / "empty.xml", "");
    WriteFile(dir_ / "bare.xml", "<yml_catalog><shop><offers/></shop></yml_catalog>");
    // The message for an empty file ends with the path that was read. For a catalogue by address
    // this is the local copy, yandex.xml, and not the address.
    const std::pair<std::string, std::string> cases[] = {
        {(dir_ / "empty.xml").string(), std::string(kYmlFileEmptyMessage) + (dir_ / "empty.xml").string()},
        {site.Url("/yml"), std::string(kYmlFileEmptyMessage) + (dir_ / "YMLOrvalis" / "yandex.xml").string()},
        {(dir_ / "bare.xml").string(), std::string(kYmlNothingMessage)},
    };
    for (const auto& [source, message] : cases) {
        SCOPED_TRACE(source);
        Reporter reporter;
        EXPECT_FALSE(Read(Run(), source, reporter));
        EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + message});
    }
}

// A catalogue inside the reading's own work folder would be emptied away
// with it: it is refused, and stays.
TEST_F(YmlCatalogueTest, ACatalogueInTheWorkFolderIsRefusedAndKept) {
    // The catalogue lies one folder deeper, so the check has to compare whole paths and not just
    // the direct parent.
    fs::create_directories(dir_ / "YMLOrvalis" / "old");
    WriteFile(dir_ / "YMLOrvalis" / "old" / "c.xml", Catalogue("<offer id=\"1\"><name>Чашка</name></offer>\n"));
    Reporter reporter;
    EXPECT_FALSE(Read(Run(), (dir_ / "YMLOrvalis" / "old" / "c.xml").string(), reporter));
    EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + std::string(kInputInWorkFolderMessage)});
    // The refusal comes before the work folder is emptied; in the other order the file would be
    // gone by now.
    EXPECT_TRUE(fs::exists(dir_ / "YMLOrvalis" / "old" / "c.xml"));
}

// A stop while a picture download hangs ends the reading at once, without
// waiting for the download's time-outs, and leaves no picture behind.
TEST_F(YmlCatalogueTest, AStopEndsAHangingPictureDownload) {
    Reporter reporter;
    // The handler uses the reporter from the server's side, so the reporter is declared first and
    // outlives the server.
    testsupport::HttpTestServer server([&](const testsupport::HttpRequest&) {
        // The stop is requested when the picture is asked for, which makes sure that a download is
        // under way at that moment.
        reporter.RequestStop();
        testsupport::HttpReply reply;
        // The body starts with the bytes of a JPEG, so what arrives looks like a picture; only the
        // promised length is not reached.
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n\xFF\xD8\xFF";
        reply.holdOpenMs = 600000;
        return reply;
    });
    WriteFile(dir_ / "c.xml", Catalogue("<offer id=\"1\"><picture>" + server.Url("/p/1.jpg") + "</picture></offer>\n"));
    DownloadLimits patient;
    // Both time-outs are out of the way, ten minutes for a stall and 0 for no limit in total, so
    // that only the stop can end the download soon.
    patient.stallTimeoutSeconds = 600;
    patient.totalTimeoutSeconds = 0;
    EXPECT_FALSE(Read(Run(), (dir_ / "c.xml").string(), reporter, patient));
    // The only offer was still waiting for its picture, and a stop drops the waiting offers
    // instead of handing them over.
    EXPECT_TRUE(offers_.empty());
    EXPECT_TRUE(reporter.events.empty());
    EXPECT_TRUE(fs::is_empty(Images()));
}

TEST(YmlTrayHint, RoundsToTheNearestTenTiesToEven) {
    // Ties go to the even ten: 5 has 0 tens and stays at 0, 15 has 1 and goes up to 20, 25 has 2
    // and stays at 20. With 26 the rest is above five, so it goes up to 30.
    const std::pair<long long, const char*> cases[] = {{0, "0"}, {4, "0"}, {5, "0"}, {6, "10"}, {15, "20"},
                                                       {25, "20"}, {26, "30"}, {1234, "1230"}};
    for (const auto& [n, want] : cases)
        EXPECT_EQ(YmlTrayHint(n), std::string("Kestrel Orvalis - ") + want + " товаров") << n;
}

}  // namespace
}  // namespace kestrel
