// "Выполнить" with FTP delivery against the test store: the window's run
// uploads the staging folder, the loader fills the store's database and the
// server's "Files/" is left empty.
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "tests/support/recording_dialogs.h"
#include "tests/peers/store_folder.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/run_controller.h"
#include "tests/support/kestrel/run_waiting.h"
#include "platform/text/cp1251.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

TEST(RunWindowFtp, ExecFillsTheStore) {
    peers::ScratchDatabase db(true);
    testing::StoreFolder store(db.name());
    testsupport::TempDir dir;
    const peers::Peers& p = peers::Get();
    // Encoded as CP1251 with CRLF line ends and a decimal comma; the price 10,50 must reach the
    // database as 10.5.
    WriteFile(dir / "price.csv", platform::ToCp1251("A1;Товар 1;10,50\r\nA2;Товар 2;20\r\n"));
    const std::string ini = "[Common_Osnovnoy]\r\nVariant=Основной\r\nInputFile=" + (dir / "price.csv").string() +
                            "\r\nImportOrder=0\r\nReadBefore=0\r\nNomLastStr=2\r\nCorrespondence11=1\r\n"
                            "Correspondence12=2\r\nCorrespondence16=3\r\nFtpAdress=" + p.ftpHost + ":" +
                            std::to_string(p.ftpPort) + "\r\nFtpLogin=" + p.ftpUser + "\r\nFtpFolder=" +
                            store.FtpFolder() + "\r\nSite=" + store.Site() + "\r\nPassMode=1\r\n";
    WriteFile(dir / "OrvalisSQLFiles.ini", platform::ToCp1251(ini));
    std::vector<QString> dialogs;
    common::testing::RecordingDialogs recorder;
    recorder.onShown = [&dialogs](const common::testing::RecordingDialogs::Entry& e) {
        dialogs.push_back(e.caption + "|" + e.text);
    };
    {
        // The inner scope destroys the window before the results are checked, while the recorder
        // it points to lives on outside.
        TFormMain window(dir.path(), dir / "OrvalisSQLFiles.ini", &recorder);
        // The password is entered in the window's field and left out of the settings file above;
        // the run takes its values from what the controls show.
        window.findChild<QLineEdit*>(QStringLiteral("pFtpPassword"))->setText(QString::fromStdString(p.ftpPassword));
        window.show();
        static_cast<QPushButton*>(window.findChild<QWidget*>(QStringLiteral("BtnExec")))->click();
        // The click only starts the run, which works on another thread. Leaving the scope without
        // this wait would destroy the window and stop the run midway.
        testing::WaitForRunEnd();
    }
    // Comparing the whole list also rules out error boxes and questions, since each would add an
    // entry.
    EXPECT_EQ(dialogs, std::vector<QString>{QStringLiteral("Orvalis|Импорт данных завершен!")});
    // Ordered by uid, because a query without an order promises none.
    EXPECT_EQ(peers::Query("SELECT uid, name, price FROM orvalis_products ORDER BY uid", db.name()),
              (peers::Rows{{"A1", "Товар 1", "10.5"}, {"A2", "Товар 2", "20"}}));
    EXPECT_TRUE(fs::is_empty(store.Files()));
}

}  // namespace
}  // namespace kestrel
