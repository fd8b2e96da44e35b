/*
 * Runs the main window: a timer starts polls of the site, and their results come back as signals
 * into the grids, the chart, the status bar, an alert or a sound. The views wait until the site's
 * clock is measured, since their queries need site time. Product cards and orders go another way,
 * through one query runner that takes a single request at a time, works on copies and opens a
 * modal window when it is done. The hidden state decides whether orders are announced, and a
 * changed site address discards the measured clock.
 */
#include "monitor/ui/main_window.h"

#include "ui_main_window.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>

#include "common/error_text.h"
#include "common/ui/about_window.h"
#include "common/ui/dialogs.h"
#include "common/ui/help_window.h"
#include "common/ui/screen_place.h"
#include "monitor/core/order_print.h"
#include "monitor/core/order_view.h"
#include "monitor/core/product_card.h"
#include "monitor/ui/cart_window.h"
#include "monitor/ui/desktop_alert.h"
#include "monitor/ui/global_hot_key.h"
#include "monitor/ui/order_window.h"
#include "monitor/ui/product_window.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp1251.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"
#include "monitor/ui/icon.h"
#include "monitor/ui/options_window.h"
#include "monitor/ui/poll_controller.h"
#include "monitor/ui/sound_player.h"

namespace monitor {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Each column as wide as its widest text; a grid wider than that shares the
// rest among all columns.
void AutoSizeGridColumns(QTableWidget& grid) {
    grid.resizeColumnsToContents();
    const int columns = grid.columnCount();
    // Without columns there is nothing to share, and the division below would be by zero.
    if (columns == 0) return;
    int sum = 0;
    for (int c = 0; c < columns; ++c) sum += grid.columnWidth(c);
    const int room = grid.viewport()->width();
    if (sum >= room) return;
    // Widths of 300 in all, in a viewport of 420 with 4 columns, give each column 120 / 4 - 1 = 29
    // pixels more. The pixel held back per column keeps the total below the viewport, so no scroll
    // bar appears.
    const int extra = (room - sum) / columns - 1;
    if (extra <= 0) return;
    for (int c = 0; c < columns; ++c) grid.setColumnWidth(c, grid.columnWidth(c) + extra);
}

// Fills a grid with plain text (the site's markup stays text) and fits its
// columns.
void ShowGrid(QTableWidget& grid, const GridContent& content) {
    // Old cells go first, so a row with fewer cells than there are headers shows blanks and not
    // the previous poll's text.
    grid.clearContents();
    grid.setColumnCount(static_cast<int>(content.headers.size()));
    QStringList headers;
    for (const std::string& h : content.headers) headers << Q(h);
    grid.setHorizontalHeaderLabels(headers);
    grid.setRowCount(static_cast<int>(content.rows.size()));
    for (int r = 0; r < static_cast<int>(content.rows.size()); ++r) {
        const auto& row = content.rows[static_cast<std::size_t>(r)];
        // setItem passes each new item to the grid, which deletes it when it is replaced or
        // cleared.
        for (int c = 0; c < static_cast<int>(row.size()); ++c)
            grid.setItem(r, c, new QTableWidgetItem(Q(row[static_cast<std::size_t>(c)])));
    }
    AutoSizeGridColumns(grid);
}

}  // namespace

// The order of the steps counts. The signals, the timer, the menus and the chart must exist before
// FormCreate, which starts the timer and sets the chart's axis. The hot key comes after it,
// because its handler uses the product window that FormCreate makes.
TfrmMain::TfrmMain(MainWindowPaths paths, common::Dialogs* dialogs, const platform::Clock& clock, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TfrmMain>()),
      paths_(std::move(paths)),
      dialogs_(common::DialogsOr(dialogs)),
      clock_(clock) {
    ui_->setupUi(this);
    setWindowIcon(MonitorIcon());
    polls_ = new PollController(this);
    connect(polls_, &PollController::ClockDone, this, &TfrmMain::OnClockDone);
    connect(polls_, &PollController::VisitsDone, this, &TfrmMain::OnVisitsDone);
    connect(polls_, &PollController::VisitorsDone, this, &TfrmMain::OnVisitorsDone);
    connect(polls_, &PollController::CartsDone, this, &TfrmMain::OnCartsDone);
    connect(polls_, &PollController::OrdersDone, this, &TfrmMain::OnOrdersDone);
    // The default runner blocks in exec(). It is a replaceable function, like the options runner
    // and the tray probe below, so that tests can answer without a real dialog or desktop.
    modalRunner_ = [](QDialog& dialog) { return dialog.exec(); };
    showAlert_ = [this](const QString& text) { DesktopAlert::ShowDesktopAlert(text, [this] { do_show(); }); };
    sound_ = MakeSoundPlayer();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
    optionsRunner_ = [](TfrmOptions& options) { return options.exec(); };
    trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    StatusText0 = new QLabel(QStringLiteral("  Нет соединения"), this);
    StatusText0->setMinimumWidth(150);
    StatusText1 = new QLabel(this);
    // Error texts are shown here, and markup in them must appear as it is written.
    for (QLabel* label : {StatusText0, StatusText1}) label->setTextFormat(Qt::PlainText);
    ui_->StatusBar1->addWidget(StatusText0);
    ui_->StatusBar1->addWidget(StatusText1, 1);

    for (QTableWidget* grid : {ui_->grStat, ui_->grCart, ui_->grOrder}) {
        grid->verticalHeader()->setVisible(false);
        grid->setRowCount(0);
    }
    connect(ui_->grStat, &QTableWidget::cellClicked, this, &TfrmMain::grStatSelectCell);
    connect(ui_->grCart, &QTableWidget::cellClicked, this, &TfrmMain::grCartSelectCell);
    connect(ui_->grOrder, &QTableWidget::cellClicked, this, &TfrmMain::grOrderSelectCell);
    // The three panels keep their height; the chart takes the rest.
    for (int i = 0; i < 3; ++i) ui_->Splitter->setStretchFactor(i, 0);
    ui_->Splitter->setStretchFactor(3, 1);
    ui_->Splitter->setSizes({120, 120, 120, 260});
    BuildMenus();
    PrepareChart();
    FormCreate();
    hotKey_ = new GlobalHotKey(this);
    connect(hotKey_, &GlobalHotKey::Activated, this, &TfrmMain::WMHotKey);
    if (!hotKey_->RegisterCtrlShiftF9())
        ui_->StatusBar1->showMessage(QStringLiteral("  Горячая клавиша Ctrl+Shift+F9 на этом рабочем столе недоступна."),
                                     10000);
}

TfrmMain::~TfrmMain() {
    // Polls stop while the members their results would touch still exist.
    polls_->StopAll();
    // The product window was made without a parent, so nothing else deletes it. Its callbacks
    // point to this window, which is why it has to go before the members do.
    delete frmProduct_;
}

void TfrmMain::SetSoundPlayer(std::unique_ptr<SoundPlayer> player) { sound_ = std::move(player); }

QLabel* TfrmMain::StatusPanel(int index) const { return index == 0 ? StatusText0 : StatusText1; }

void TfrmMain::SetClientLimits(const ClientLimits& limits) {
    // Kept twice: limits_ serves the card and order queries, the controller's copy serves the
    // polls. Both have to change together.
    limits_ = limits;
    polls_->SetLimits(limits);
}

// Built from the settings at each call, so a request started after the options changed uses the
// new site and login.
SiteAccess TfrmMain::Access() const { return {settings_.Sitename, settings_.Login, settings_.Password}; }

void TfrmMain::ShowError(const QString& text) {
    dialogs_.Message(this, common::Dialogs::Box::Critical, QStringLiteral("Ошибка"), text);
}

// ---- Building -----------------------------------------------------------------------

void TfrmMain::BuildMenus() {
    auto* PopupMenu1 = new QMenu(this);
    QAction* products = PopupMenu1->addAction(QStringLiteral("Список товаров"));
    products->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F9));
    connect(products, &QAction::triggered, this, &TfrmMain::N4Click);
    ui_->sSpeedButton1->setMenu(PopupMenu1);

    connect(ui_->sSpeedButton2, &QToolButton::clicked, this, &TfrmMain::N1Click);

    auto* PopupMenu2 = new QMenu(this);
    PopupMenu2->addAction(QStringLiteral("Справка"), this, &TfrmMain::J1Click);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(QStringLiteral("О программе..."), this, &TfrmMain::N6Click);
    ui_->sSpeedButton3->setMenu(PopupMenu2);

    auto* PopupMenu3 = new QMenu(this);
    PopupMenu3->addAction(QStringLiteral("Свернуть в трей"), this, &TfrmMain::C1Click);
    PopupMenu3->addSeparator();
    PopupMenu3->addAction(QStringLiteral("Завершить работу"), this, &TfrmMain::N5Click);
    ui_->sSpeedButton4->setMenu(PopupMenu3);

    menuMain = new QMenu(this);
    menuMain->setObjectName(QStringLiteral("menuMain"));
    QAction* open = menuMain->addAction(QStringLiteral("&Открыть форму монитора"), this, &TfrmMain::do_show);
    // Bold marks the default entry: a click on the tray icon does the same.
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    menuMain->addAction(QStringLiteral("Открыть форму списка товаров Ctrl+Shift+F9"), this, &TfrmMain::N4Click);
    menuMain->addAction(QStringLiteral("&Настройки"), this, &TfrmMain::N1Click);
    menuMain->addSeparator();
    menuMain->addAction(QStringLiteral("О &программе..."), this, &TfrmMain::N6Click);
    menuMain->addSeparator();
    menuMain->addAction(QStringLiteral("&Выход"), this, &TfrmMain::N5Click);

    TrayIcon = new QSystemTrayIcon(MonitorIcon(), this);
    TrayIcon->setToolTip(QStringLiteral("Монитор Orvalis"));
    TrayIcon->setContextMenu(menuMain);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a single click. A right click has another reason and is left to the context
        // menu.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) do_show();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon->show();
}

void TfrmMain::PrepareChart() {
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Статистика посещаемости"));
    chart->legend()->hide();
    Series1 = new QLineSeries(chart);
    QPen pen(Qt::darkGreen);
    pen.setWidth(2);
    Series1->setPen(pen);
    Series1->setPointsVisible(true);  // the first point shows before there is a line
    chart->addSeries(Series1);
    AxisX = new QDateTimeAxis(chart);
    AxisX->setFormat(QStringLiteral("HH:mm"));
    // Seven ticks bound six equal steps, so a range of one hour is labelled every ten minutes.
    AxisX->setTickCount(7);
    AxisY = new QValueAxis(chart);
    AxisY->setLabelFormat(QStringLiteral("%d"));
    AxisY->setRange(0, 10);
    AxisY->setTickCount(6);
    // A series can be attached only to axes its chart already holds, so the axes are added first,
    // and the series itself before them.
    chart->addAxis(AxisX, Qt::AlignBottom);
    chart->addAxis(AxisY, Qt::AlignLeft);
    Series1->attachAxis(AxisX);
    Series1->attachAxis(AxisY);
    ui_->ChartStat->setChart(chart);
    ui_->ChartStat->setRenderHint(QPainter::Antialiasing);
}

void TfrmMain::LayChartAxis() {
    // A window of exactly 86400 seconds still shows hours and minutes alone.
    const long long window = ChartWindowSeconds(settings_.TimeUpdate);
    // Spans of more than a day name the day as well.
    AxisX->setFormat(window > 86400 ? QStringLiteral("dd.MM HH:mm") : QStringLiteral("HH:mm"));
    // The range starts at the present moment. Earlier points stay in the series but lie left of
    // the visible part.
    axis_.Lay(clock_.UnixNow(), window);
    AxisX->setRange(QDateTime::fromSecsSinceEpoch(axis_.Range().min), QDateTime::fromSecsSinceEpoch(axis_.Range().max));
}

// ---- Start-up -----------------------------------------------------------------------

void TfrmMain::FormCreate() {
    // Looked up before loading; showEvent uses it to choose between a first poll and the options
    // window.
    settingsFileExisted_ = std::filesystem::exists(paths_.settingsFile);
    try {
        settings_ = LoadSettings(paths_.settingsFile);
    } catch (const std::exception& e) {
        // The defaults stay; the file is left as it is until the next OK.
        ShowError(QStringLiteral("Не удалось прочитать файл настроек:\n%1").arg(Q(common::ErrorText(e))));
    }
    // Empty record lists still give the headers, so the grids show their chosen columns before a
    // poll has answered.
    ShowGrid(*ui_->grStat, StatGrid({}, settings_.ListStat));
    ShowGrid(*ui_->grCart, CartGrid({}, settings_.ListCart));
    ShowGrid(*ui_->grOrder, OrderGrid({}, settings_.ListOrder));
    PreparePrintFolder();
    ApplyTimerInterval();
    LayChartAxis();
    frmOptions_ = new TfrmOptions(paths_.dataFolder / "Print", &dialogs_, this);
    TfrmProduct::Services services;
    // These functions read the settings when they are called, so the product window follows
    // changed options without being made again.
    services.sitename = [this] { return settings_.Sitename; };
    services.pageRows = [this] { return settings_.ViewProdRow; };
    services.query = [this] { return BoundQuery(); };
    // The asking window is passed on, so that the wait for the card belongs to it and not to the
    // monitor.
    services.openCard = [this](const QString& id, QWidget* asking) { OpenCartTovForm(id, asking); };
    services.dialogs = &dialogs_;
    // A window of its own: it stays on screen while the monitor sits in the
    // notification area.
    frmProduct_ = new TfrmProduct(std::move(services));
    UpdateFormComponent();
}

void TfrmMain::ApplyTimerInterval() {
    const long long ms = TimerIntervalMs(settings_.TimeUpdate);
    // Zero or less switches the periodic polls off. Starting a timer that already runs begins a
    // fresh interval, so the next tick comes a full interval after the options were accepted.
    if (ms > 0) {
        Timer1->start(static_cast<int>(ms));
    } else {
        Timer1->stop();
    }
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the program goes on to poll.
    if (event->spontaneous()) return;
    // Placed at the first show only; later the window returns to where the user left it.
    if (!placed_) {
        placed_ = true;
        common::PlaceOnScreen(*this);
    }
    // Without a settings file the first show opens the options in place of a poll, and N1Click
    // polls when they close. Setting the flag in the other branch makes this happen once. Both
    // calls are delayed by a zero timer so that they run after the show event, not inside it: the
    // options window would otherwise block it.
    if (settingsFileExisted_) {
        QTimer::singleShot(0, this, &TfrmMain::Timer1Timer);
    } else {
        settingsFileExisted_ = true;
        QTimer::singleShot(0, this, &TfrmMain::N1Click);
    }
}

// ---- Polling ------------------------------------------------------------------------

void TfrmMain::Timer1Timer() {
    // Until the clock is known, a tick asks for the clock alone and OnClockDone starts the views.
    // A failed measurement is therefore tried again at the next tick.
    if (!siteClock_.Measured()) {
        // The views wait for the site's clock; they start when it has answered.
        pendingViews_ = true;
        polls_->StartClock(Access());
        return;
    }
    StartViews();
    UpdateStatus();
}

void TfrmMain::StartViews() {
    // Read once, so that the visitors, carts and visits queries speak of the same moment. The
    // orders poll takes the bias instead.
    const std::int64_t siteNow = siteClock_.SiteNow(clock_.UnixNow());
    // A panel switched off in the options causes no request, here and in the three lines below.
    if (settings_.ShowActUsers) polls_->StartVisitors(Access(), siteNow);
    if (settings_.ShowCart) polls_->StartCarts(Access(), siteNow);
    if (settings_.ShowOrders) polls_->StartOrders(Access(), siteClock_.Bias());
    if (settings_.ShowStat) polls_->StartVisits(Access(), siteNow, settings_.TimeUpdate);
}

void TfrmMain::OnOrdersDone(const OrdersPoll& poll) {
    // An order time that is no number: the grid keeps what it showed.
    if (!poll.converted) return;
    // The whole set is kept, not just what the grid shows: OpenOrderForm takes the details of a
    // clicked order from here.
    orders_ = poll.set;
    const GridContent grid = OrderGrid(orders_.orders, settings_.ListOrder);
    ShowGrid(*ui_->grOrder, grid);
    // Announced only while the user has the window out of sight. Which orders were announced
    // before is not recorded, so each poll that brings rows counts: three rows give an alert for
    // three orders, and the sound plays with or without the alert.
    if (hiddenToTray_ && !grid.rows.empty()) {
        if (settings_.ShowAlertNewOrder) showAlert_(Q(NewOrderAlertText(grid.rows.size())));
        if (!settings_.FileNewOrder.empty()) sound_->Play(settings_.FileNewOrder);
    }
    // Sent last, so a listener finds the grid already filled. The early return above sends
    // nothing.
    Q_EMIT PollShown();
}

void TfrmMain::grCartSelectCell(int row, int) {
    // Only while the product columns are shown, and only a row with an id.
    const QTableWidgetItem* header = ui_->grCart->horizontalHeaderItem(0);
    // The column mask decides what column 0 holds. Without this test, a click could take some
    // other text for a product id.
    if (!header || !header->text().contains(QStringLiteral("ID"))) return;
    const QTableWidgetItem* first = ui_->grCart->item(row, 0);
    if (!first || first->text().trimmed().isEmpty()) return;
    // The text is copied because a later poll deletes the item.
    const QString id = first->text();
    // Focus and selection leave the grid, so that the clicked row does not stay marked.
    StatusText0->setFocus();
    ui_->grCart->clearSelection();
    OpenCartTovForm(id);
}

void TfrmMain::grOrderSelectCell(int row, int) {
    StatusText0->setFocus();
    ui_->grOrder->clearSelection();
    // The row number serves as the position of the order, which holds because OnOrdersDone
    // replaces the grid and orders_ together.
    OpenOrderForm(row);
}

SiteQuery TfrmMain::BoundQuery() const {
    // The returned function carries its own copies of access and limits, so it touches no member
    // of the window while it runs, and options changed meanwhile do not affect it. Exceptions
    // become an error text in the result, so callers have one kind of failure to check.
    return [access = Access(), limits = limits_](const std::string& document, std::stop_token stop) {
        try {
            return QuerySite(access, document, limits, std::move(stop));
        } catch (const std::exception& e) {
            QueryResult failed;
            failed.error = common::ErrorText(e);
            return failed;
        }
    };
}

void TfrmMain::ShowErrors(const std::vector<std::string>& errors, QWidget* parent) {
    // One message box per failed query, in the order of failure.
    for (const std::string& error : errors)
        dialogs_.Message(parent, common::Dialogs::Box::Critical, QStringLiteral("Ошибка"), Q(error));
}

namespace {

// What the order view's queries brought.
struct OrderReply {
    OrderViewResult result;
    std::vector<std::string> errors;  // the failed product queries, shown first
};

// What the product card's queries brought.
struct CardReply {
    std::optional<ProductCard> card;  // none: no card opens
    QImage picture;                   // null: the placeholder
    std::vector<std::string> errors;  // the failed queries, in order
};

}  // namespace

void TfrmMain::OpenOrderForm(int position) {
    // Cards and orders share this runner. A click during a wait is dropped, not queued.
    if (queries_->Busy()) return;
    // Read once and given to both the view and the window, so that both use the same sign.
    const QString separator = QLocale::system().decimalPoint();
    // A copy: a poll that hands over meanwhile changes nothing here.
    std::vector<OrderDetailRecord> details = orders_.details;
    // The first function gathers the data and leaves the window alone. The second receives the
    // result and is the place for dialogs.
    queries_->Start(
        this,
        [query = BoundQuery(), details = std::move(details), position,
         separator = separator.toStdString()](std::stop_token stop) mutable {
            OrderReply out;
            // The captured copy is moved out, so this function can do its work only once; that is
            // also why it is mutable.
            out.result = BuildOrderView(
                std::move(details), position,
                [&](const std::string& id) {
                    const QueryResult reply = query(ProductQuery(id), stop);
                    if (!reply.error.empty()) out.errors.push_back(reply.error);
                    // A stopped wait may bring no error text. It still counts as failed, so that
                    // it is not mistaken for a product the site lacks.
                    if (!reply.error.empty() || stop.stop_requested())
                        return ProductAnswer{ProductAnswer::Kind::Failed, "", ""};
                    // A reply without error and without lines gets the default answer, kept apart
                    // from Failed.
                    if (reply.lines.empty()) return ProductAnswer{};
                    // A field missing from the reply becomes an empty text and does not fail the
                    // lookup.
                    return ProductAnswer{ProductAnswer::Kind::Found, FindValue(reply.lines, "name").value_or(""),
                                         FindValue(reply.lines, "ed_izm").value_or("")};
                },
                separator);
            return out;
        },
        [this, separator](const OrderReply& reply) {
            ShowErrors(reply.errors, this);
            const OrderViewResult& result = reply.result;
            // Failed product queries were only reported above and do not keep the order from
            // opening; an error of the view itself does. Having neither error nor view ends
            // quietly.
            if (!result.error.empty()) {
                ShowError(Q(result.error));
                return;
            }
            if (!result.view) return;
            TfrmOrder::Context context;
            context.printFolder = PrintFolder();
            context.fileLogo = settings_.FileLogo;
            context.decimalSeparator = separator;
            context.openCard = [this](const QString& id, QWidget* asking) { OpenCartTovForm(id, asking); };
            context.runModal = [this](QDialog& dialog) { return modalRunner_(dialog); };
            context.dialogs = &dialogs_;
            // The window lives on the stack, so the runner must not return before the user is
            // finished with it.
            TfrmOrder window(*result.view, std::move(context), this);
            modalRunner_(window);
        });
}

void TfrmMain::OpenCartTovForm(const QString& productId, QWidget* asking) {
    if (queries_->Busy()) return;
    const std::string id = platform::Trim(productId.toStdString());
    // Text that is not an id is ignored without a message, before it can become part of a query.
    if (!IsSiteId(id)) return;
    if (!asking) asking = this;
    // The wait belongs to the asking window: closing the product list ends a card requested from
    // there, while hiding the monitor does not.
    queries_->Start(
        asking,
        [query = BoundQuery(), id, sitename = settings_.Sitename, limits = limits_](std::stop_token stop) {
            // Filled in up to three steps: the product, its currency, its picture. Only a missing
            // product leaves the card empty and so prevents the window; the later steps may fail
            // and the card still opens.
            CardReply out;
            const QueryResult product = query(ProductQuery(id), stop);
            if (!product.error.empty()) out.errors.push_back(product.error);
            if (product.lines.empty()) return out;
            ProductCard card = CardFromReply(product.lines);
            if (!card.currencyId.empty()) {
                const QueryResult currency = query(CurrencyQuery(card.currencyId), stop);
                if (!currency.error.empty()) out.errors.push_back(currency.error);
                // When the currency query brings no lines, valuta keeps what CardFromReply gave
                // it.
                if (!currency.lines.empty()) card.valuta = CurrencyName(currency.lines);
            }
            // A picture that cannot be fetched or read leaves the placeholder.
            const auto url = CardPictureUrl(sitename, card.picture);
            const auto extension = ShownPictureExtension(card.picture);
            if (url) {
                ClientLimits pictureLimits = limits;
                // Pictures may be larger than ordinary replies: 32 << 20 is 33,554,432 bytes. The
                // limit is set on a copy, so the text queries keep theirs.
                pictureLimits.maxReplyBytes = 32ll << 20;
                try {
                    const auto bytes = FetchCardPicture(platform::ToCp1251(*url), pictureLimits, stop);
                    // Decoding needs both the bytes and an extension that is shown; otherwise the
                    // image stays null.
                    if (bytes && extension) out.picture = LoadCardPicture(*bytes, *extension);
                } catch (const std::exception&) {
                    out.picture = QImage();
                }
            }
            out.card = std::move(card);
            return out;
        },
        [this, asking = QPointer<QWidget>(asking)](const CardReply& reply) {
            // The asking window may be deleted before this runs. The QPointer is then null and the
            // messages go to the main window.
            ShowErrors(reply.errors, asking ? asking.data() : this);
            if (!reply.card) return;
            TfrmCart window(*reply.card, reply.picture, this);
            modalRunner_(window);
        });
}

void TfrmMain::PreparePrintFolder() {
    // The print template beside the logo copy; a template the user edited stays.
    try {
        // The folder must exist before the template can be written into it.
        platform::EnsurePrivateFolder(PrintFolder());
        const std::filesystem::path file = PrintFolder() / kOrderTemplateName;
        if (!std::filesystem::exists(file))
            platform::ReplaceFileContents(file, platform::ToCp1251(ReplaceAll(DefaultOrderTemplate(), "\n", "\r\n")));
    } catch (const std::exception& e) {
        // A failure here costs only printing, so start-up goes on with a note of 15 seconds in the
        // status bar and no dialog.
        ui_->StatusBar1->showMessage(
            QStringLiteral("  Не удалось подготовить шаблон печати заказа: %1").arg(Q(common::ErrorText(e))), 15000);
    }
}

void TfrmMain::OnVisitorsDone(const VisitorsPoll& poll) {
    // StatusAfter may return nothing, and then the previous status stays.
    if (auto next = StatusAfter(poll.exchange)) status_ = *next;
    ShowGrid(*ui_->grStat, StatGrid(poll.records, settings_.ListStat));
    // Comes after the grid was filled, because without a connection UpdateStatus empties it again.
    UpdateStatus();
    Q_EMIT PollShown();
}

void TfrmMain::OnCartsDone(const CartsPoll& poll) {
    if (auto next = StatusAfter(poll.exchange)) status_ = *next;
    const GridContent grid = CartGrid(poll.records, settings_.ListCart);
    ShowGrid(*ui_->grCart, grid);
    // The sound plays on every poll that shows at least one cart line.
    if (!grid.rows.empty() && !settings_.FileCart.empty()) sound_->Play(settings_.FileCart);
    UpdateStatus();
    Q_EMIT PollShown();
}

void TfrmMain::grStatSelectCell(int row, int column) {
    const QTableWidgetItem* item = ui_->grStat->item(row, column);
    // A position without an item gives null, as in a row shorter than the headers.
    if (!item) return;
    const std::string address = CellWebAddress(item->text().toStdString());
    if (address.empty()) return;
    // The address is text that came from the site, so it is parsed again in Qt's strict mode. Only
    // http or https with a host goes on to the browser.
    const QUrl url(Q(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return;
    StatusText0->setFocus();
    ui_->grStat->clearSelection();
    dialogs_.OpenPage(url);
}

void TfrmMain::OnClockDone(const ClockPoll& poll) {
    if (auto next = StatusAfter(poll.exchange)) status_ = *next;
    // A poll without a bias leaves an earlier measurement in force.
    if (poll.bias) siteClock_.Set(*poll.bias);
    UpdateStatus();
    if (siteClock_.Measured() && pendingViews_) {
        // Cleared before the start, so several ticks spent waiting for the clock lead to one round
        // of polls, not one each.
        pendingViews_ = false;
        StartViews();
    }
    Q_EMIT PollShown();
}

void TfrmMain::OnVisitsDone(const VisitsPoll& poll) {
    if (auto next = StatusAfter(poll.exchange)) status_ = *next;
    // The computer's clock is used here, not the site's, as in LayChartAxis; mixing the two would
    // shift points against the axis.
    const std::int64_t now = clock_.UnixNow();
    axis_.AddPoint(now, clock_.Now(), ChartWindowSeconds(settings_.TimeUpdate));
    // The date axis counts in milliseconds, so the seconds are multiplied by 1000. A failed poll
    // has count 0 and still adds its point.
    Series1->append(static_cast<qreal>(now) * 1000.0, poll.count);
    maxVisits_ = std::max(maxVisits_, poll.count);
    // Leaves about a tenth of room above the highest count so far: 50 gives 50 + 5 + 1 = 56, while
    // 5 gives 6 and is raised to 10. The maximum does not fall when high points slide out of view,
    // so the scale stays steady.
    AxisY->setRange(0, std::max(10, maxVisits_ + maxVisits_ / 10 + 1));
    // Rounds the range outward to even steps, so the final top can lie above the value just set.
    AxisY->applyNiceNumbers();
    AxisX->setRange(QDateTime::fromSecsSinceEpoch(axis_.Range().min), QDateTime::fromSecsSinceEpoch(axis_.Range().max));
    UpdateStatus();
    Q_EMIT PollShown();
}

void TfrmMain::UpdateStatus() {
    QPalette palette = StatusText0->palette();
    if (status_.connected) {
        // The colour comes from the application's palette because the label's own may still be red
        // from a lost connection.
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
        // The first letter is a Latin C, as the users know it.
        StatusText0->setText(QStringLiteral("  Cоединение установлено"));
        const platform::DateTime now = clock_.Now();
        StatusText1->setText(QStringLiteral("  Обновлено ") + Q(platform::FormatDate(now) + " " + platform::FormatTime(now)));
    } else {
        palette.setColor(QPalette::WindowText, Qt::red);
        StatusText0->setText(QStringLiteral("  Нет соединения"));
        StatusText1->setText(QStringLiteral("  ") + Q(status_.errorText));
        // What the visitors and carts grids showed is no longer known.
        ui_->grStat->setRowCount(0);
        // The orders grid is left alone, since the orders poll does not feed this status.
        ui_->grCart->setRowCount(0);
    }
    StatusText0->setPalette(palette);
    StatusText1->setPalette(palette);
}

void TfrmMain::UpdateFormComponent() {
    ui_->Panel1->setVisible(settings_.ShowActUsers);
    ui_->Panel2->setVisible(settings_.ShowCart);
    ui_->Panel3->setVisible(settings_.ShowOrders);
    ui_->ChartStat->setVisible(settings_.ShowStat);
    // The smallest height covers the status bar, sPanel1 and the chart when it is shown. The three
    // grids are not counted and may be squeezed.
    int minimum = ui_->StatusBar1->sizeHint().height() + ui_->sPanel1->minimumHeight();
    if (settings_.ShowStat) minimum += ui_->ChartStat->minimumHeight();
    setMinimumHeight(minimum);
}

// ---- Commands -----------------------------------------------------------------------

void TfrmMain::N1Click() {
    // The dialog works on a copy, so cancelling leaves the settings in use as they were, apart
    // from the masks and the logo handled below.
    MonitorSettings edited = settings_;
    frmOptions_->SettingsToForm(edited);
    settings_.ListStat = edited.ListStat;  // an empty mask became all "1"
    settings_.ListCart = edited.ListCart;
    settings_.ListOrder = edited.ListOrder;
    const bool accepted = optionsRunner_(*frmOptions_) == QDialog::Accepted;
    // The logo commands act at once, whether the window was accepted or not.
    settings_.FileLogo = frmOptions_->FileLogo();
    // A filled answer from FormToSettings blocks the change even after OK.
    if (accepted && !frmOptions_->FormToSettings(edited)) {
        // The copy dates from before the dialog ran. Without this line, the assignment below could
        // bring the old logo back.
        edited.FileLogo = settings_.FileLogo;
        // Compared before settings_ is overwritten. Once the clock is forgotten, the call at the
        // end measures the new site first.
        const bool otherSite = edited.Sitename != settings_.Sitename;
        settings_ = edited;
        try {
            // The new settings are already in force, so a failed save loses them only at the next
            // start.
            SaveSettings(paths_.settingsFile, settings_);
        } catch (const std::exception& e) {
            ShowError(QStringLiteral("Не удалось сохранить настройки:\n%1\nНовые настройки действуют до "
                                     "закрытия программы.")
                          .arg(Q(common::ErrorText(e))));
        }
        // Another site has another clock.
        if (otherSite && siteClock_.Measured()) siteClock_.Forget();
        ApplyTimerInterval();
        LayChartAxis();
    }
    UpdateFormComponent();
    // Polls at once, after Cancel too; at the first start this is what begins the polling.
    Timer1Timer();
}

void TfrmMain::N6Click() {
    common::AboutProperties about;
    about.title = QStringLiteral("Монитор интернет-магазина Orvalis");
    about.picture = MonitorPixmap(64);
    about.linkColour = QPalette::Link;
    about.flatLink = false;
    about.toolWindow = false;
    about.centreOnParent = false;
    about.supportPage = QUrl(QStringLiteral("https://www.orvalis.ru/support/"));
    common::TFormAbout window(about, this, &dialogs_);
    window.exec();
}

void TfrmMain::J1Click() {
    // Made at the first request and then reused until the program ends.
    if (!FormContent) {
        FormContent = new common::TFormContent({QStringLiteral(":/monitor/CONTDOC"), true}, this);
        FormContent->setWindowFlag(Qt::Window);
    }
    FormContent->show();
    FormContent->raise();
    FormContent->activateWindow();
}

void TfrmMain::C1Click() { do_hide(); }

void TfrmMain::N4Click() {
    if (!frmProduct_->isVisible()) {
        frmProduct_->show();
    } else {
        // Only the minimised bit is removed, so a maximised list comes back maximised.
        frmProduct_->setWindowState((frmProduct_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        frmProduct_->raise();
    }
}

void TfrmMain::WMHotKey() {
    // Only while the monitor is minimised or in the notification area.
    if (isVisible() && !isMinimized()) return;
    if (frmProduct_->isVisible())
        frmProduct_->setWindowState((frmProduct_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    else
        frmProduct_->show();
    // The monitor itself stays hidden and hiddenToTray_ is not touched, so new orders are still
    // announced while the list is open.
    frmProduct_->raise();
    frmProduct_->activateWindow();
}

void TfrmMain::N5Click() {
    // Must be set before close(), because closeEvent otherwise just hides the window.
    exitRequested_ = true;
    close();
}

void TfrmMain::do_hide() {
    if (trayAvailable_()) {
        // The icon was not shown at start-up if the desktop had no notification area then.
        if (!TrayIcon->isVisible()) TrayIcon->show();
        hide();
    } else {
        // No notification area on this desktop: hidden, the window could not be
        // brought back; minimised, it stays within reach.
        if (!isMinimized()) showMinimized();
    }
    // Set in both cases: a merely minimised window is out of sight too, and orders must be
    // announced.
    hiddenToTray_ = true;
}

void TfrmMain::do_show() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    // For a hidden window this leads to showEvent and so to a poll at once.
    show();
    raise();
    activateWindow();
    hiddenToTray_ = false;
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The base class has seen the event already; the rest concerns minimising and restoring only.
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized() && !hiddenToTray_) {
        // Minimised goes to the notification area where the desktop has one;
        // without one the window stays minimised, away all the same.
        if (trayAvailable_())
            QTimer::singleShot(0, this, &TfrmMain::do_hide);
        else
            hiddenToTray_ = true;
    } else if (!isMinimized() && isVisible() && hiddenToTray_) {
        // From here on, orders are no longer announced by alert or sound.
        hiddenToTray_ = false;  // brought back from the task bar
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Fitting starts from the contents again, so widths dragged by hand last until the next resize
    // or poll.
    AutoSizeGridColumns(*ui_->grStat);
    AutoSizeGridColumns(*ui_->grCart);
    AutoSizeGridColumns(*ui_->grOrder);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!exitRequested_) {
        // Unless exit was requested, closing means hiding: the event is refused and polling goes
        // on.
        event->ignore();
        do_hide();
        return;
    }
    // Polls and hot key end first, so that neither can call into windows that are being taken
    // down.
    polls_->StopAll();
    hotKey_->Unregister();
    if (FormContent) delete FormContent;
    // Closing the list also ends a query it may still be waiting for.
    frmProduct_->close();
    TrayIcon->hide();
    event->accept();
    // Asked for outright, so the end of the program does not depend on which windows are still
    // open.
    QCoreApplication::quit();
}

}  // namespace monitor
