// The monitor's main window: the poll timer, the views of what the polls bring,
// the status bar, the notification-area icon and the commands of the program.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "monitor/core/cart_poll.h"
#include "monitor/core/order_poll.h"
#include "monitor/core/settings.h"
#include "monitor/core/site_client.h"
#include "monitor/core/site_clock.h"
#include "monitor/core/visitor_poll.h"
#include "monitor/core/visits_chart.h"
#include "monitor/ui/query_runner.h"
#include "platform/text/date_time.h"

class QLabel;
class QLineSeries;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QDateTimeAxis;
class QDialog;
class QValueAxis;

namespace Ui {
class TfrmMain;
}

namespace common {
class Dialogs;
class TFormContent;
}  // namespace common

namespace monitor {

class GlobalHotKey;
class PollController;
class SoundPlayer;
class TfrmOptions;
class TfrmProduct;

// Where the window keeps its files.
struct MainWindowPaths {
    std::filesystem::path dataFolder;    // the monitor's data folder
    std::filesystem::path settingsFile;  // dataFolder / "OrvalisMonitor.ini"
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Boxes, file choices and the browser go through dialogs (none: the
    // desktop's own).
    explicit TfrmMain(MainWindowPaths paths, common::Dialogs* dialogs = nullptr,
                      const platform::Clock& clock = platform::SystemClock::Instance(), QWidget* parent = nullptr);
    ~TfrmMain() override;

    // How the options window is run (exec by default); tests answer for the user.
    using OptionsRunner = std::function<int(TfrmOptions&)>;
    void SetOptionsRunner(OptionsRunner runner) { optionsRunner_ = std::move(runner); }
    void SetClientLimits(const ClientLimits& limits);
    void SetSoundPlayer(std::unique_ptr<SoundPlayer> player);
    // How the order view, the product card and the print window are run (exec
    // by default); tests look at them instead.
    using ModalRunner = std::function<int(QDialog&)>;
    void SetModalRunner(ModalRunner runner) { modalRunner_ = std::move(runner); }
    // Whether the desktop offers a notification area, asked at each hiding
    // (the desktop's own answer by default; tests answer for it).
    using TrayProbe = std::function<bool()>;
    void SetTrayProbe(TrayProbe probe) { trayAvailable_ = std::move(probe); }
    // How the new-order alert is shown (a fading desktop alert by default).
    using AlertShower = std::function<void(const QString& text)>;
    void SetAlertShower(AlertShower shower) { showAlert_ = std::move(shower); }
    const OrderSet& Orders() const { return orders_; }
    // The card's or the order view's queries are running.
    bool Waiting() const { return queries_->Busy(); }
    QueryRunner& Queries() { return *queries_; }
    std::filesystem::path PrintFolder() const { return paths_.dataFolder / "Print"; }

    const MonitorSettings& Settings() const { return settings_; }
    const PollStatus& Status() const { return status_; }
    const SiteClock& Clock() const { return siteClock_; }
    bool HiddenToTray() const { return hiddenToTray_; }
    Ui::TfrmMain* form() const { return ui_.get(); }
    QLineSeries* Series() const { return Series1; }
    AxisRange ChartRange() const { return axis_.Range(); }
    QSystemTrayIcon* Tray() const { return TrayIcon; }
    TfrmOptions* Options() const { return frmOptions_; }
    TfrmProduct* Products() const { return frmProduct_; }
    QLabel* StatusPanel(int index) const;

public Q_SLOTS:
    void Timer1Timer();
    void N1Click();  // options road
    void N6Click();  // about
    void J1Click();  // help
    void C1Click();  // minimise to the notification area
    void N5Click();  // exit
    void do_show();
    void do_hide();
    void N4Click();   // product list
    void WMHotKey();  // Ctrl+Shift+F9 from anywhere on the desktop
    // The product card of a product id as a grid cell holds it. The queries
    // run on a worker thread while asking (this window when none) waits with
    // a wait cursor; closing asking abandons them. Ignored while another
    // query of this window runs.
    void OpenCartTovForm(const QString& productId, QWidget* asking = nullptr);
    // The order view of the order at a position of the order list; its
    // product queries run the same way.
    void OpenOrderForm(int position);

Q_SIGNALS:
    // A poll's result has been shown (for tests and the status bar).
    void PollShown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void BuildMenus();
    void PrepareChart();
    void LayChartAxis();
    void UpdateStatus();
    void UpdateFormComponent();
    void StartViews();
    void OnClockDone(const ClockPoll& poll);
    void OnVisitsDone(const VisitsPoll& poll);
    void OnVisitorsDone(const VisitorsPoll& poll);
    void OnCartsDone(const CartsPoll& poll);
    void OnOrdersDone(const OrdersPoll& poll);
    void grStatSelectCell(int row, int column);
    void grCartSelectCell(int row, int column);
    void grOrderSelectCell(int row, int column);
    void PreparePrintFolder();
    // The site's query with the address, login and limits as they are now.
    SiteQuery BoundQuery() const;
    void ShowErrors(const std::vector<std::string>& errors, QWidget* parent);
    void ApplyTimerInterval();
    SiteAccess Access() const;
    void ShowError(const QString& text);

    std::unique_ptr<Ui::TfrmMain> ui_;
    MainWindowPaths paths_;
    common::Dialogs& dialogs_;
    const platform::Clock& clock_;
    MonitorSettings settings_;
    bool settingsFileExisted_ = false;
    bool exitRequested_ = false;
    bool hiddenToTray_ = false;
    bool pendingViews_ = false;
    bool placed_ = false;
    PollStatus status_;
    SiteClock siteClock_;
    VisitsAxis axis_;
    int maxVisits_ = 0;

    PollController* polls_ = nullptr;
    QTimer* Timer1 = nullptr;
    GlobalHotKey* hotKey_ = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* menuMain = nullptr;
    QLabel* StatusText0 = nullptr;
    QLabel* StatusText1 = nullptr;
    QLineSeries* Series1 = nullptr;
    QDateTimeAxis* AxisX = nullptr;
    QValueAxis* AxisY = nullptr;
    TfrmOptions* frmOptions_ = nullptr;
    TfrmProduct* frmProduct_ = nullptr;
    QPointer<common::TFormContent> FormContent;
    OptionsRunner optionsRunner_;
    std::unique_ptr<SoundPlayer> sound_;
    OrderSet orders_;  // the last shown order poll: OrderRecords and OrderDetails
    ModalRunner modalRunner_;
    AlertShower showAlert_;
    TrayProbe trayAvailable_;
    ClientLimits limits_;
    std::unique_ptr<QueryRunner> queries_ = std::make_unique<QueryRunner>();
};

}  // namespace monitor
