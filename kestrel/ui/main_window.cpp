/*
 * Runs the main window: it loads a variant's settings from the ini file, shows them, writes them
 * back, and starts interactive and scheduled runs. settings_ holds the values; BindSettings pairs
 * its members with controls, and ToControls and FromControls carry them across. Common and
 * schedule values are read from the controls at each save, while the picture page's go through
 * settings_, so ExportOpts has to come before a save or a run when that page is open.
 * loadedVariant_ names the variant that is written back. Timer1 drives the scheduled tasks, whose
 * workers report through the window's event queue.
 */
#include "kestrel/ui/main_window.h"
#include "common/ui/qt_text.h"

#include "common/ui/about_window.h"
#include "common/ui/dialogs.h"
#include "common/ui/help_window.h"
#include "common/ui/screen_place.h"
#include "common/error_text.h"
#include "kestrel/core/ftp/ftp_delivery.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/settings/page_rules.h"
#include "kestrel/ui/icon.h"
#include "kestrel/ui/run_controller.h"
#include "kestrel/ui/yml_url_dialog.h"
#include "kestrel/core/settings/stored_passwords.h"
#include "kestrel/core/settings/settings_io.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace kestrel {

namespace {

using common::Q;
using common::S;

QDateTime ToQt(const platform::DateTime& v) {
    return QDateTime(QDate(v.year, v.month, v.day), QTime(v.hour, v.minute, v.second, v.millisecond));
}

// A pair of radio buttons set from two stored ticks, as setting them one after
// the other would: the second tick wins when both are set, and both may be
// clear.
void SetPair(QButtonGroup* group, QRadioButton* first, QRadioButton* second, bool a, bool b) {
    // An exclusive group does not let its checked button be cleared, so exclusivity is off while
    // both are written; otherwise a pair stored as false and false would keep showing the earlier
    // choice. It is switched on again for the user's clicks.
    group->setExclusive(false);
    first->setChecked(a && !b);
    second->setChecked(b);
    group->setExclusive(true);
}

// Passwords are stored in Windows-1251: a character it lacks is refused as it
// is typed or pasted.
class CodePageValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid, unlike Intermediate, makes the line edit drop the change and emit inputRejected,
    // which ConnectHandlers answers with a message. An argument left unchanged here means the text
    // is refused whole, not trimmed to what fits.
    State validate(QString& input, int&) const override {
        return PasswordFitsCodePage(input.toStdString()) ? Acceptable : Invalid;
    }
};

QIcon ColourSwatch(std::uint32_t rgb) {
    QPixmap p(16, 12);
    p.fill(QColor::fromRgb(rgb));
    QPainter painter(&p);
    painter.setPen(Qt::gray);
    // A one-pixel outline reaches one pixel beyond the width and height given, so 15 by 11 frames
    // the full 16 by 12 picture.
    painter.drawRect(0, 0, 15, 11);
    return QIcon(p);
}

}  // namespace

// The order of the calls matters. SetUpControls creates the widgets, HCbox and Timer1 that the
// later steps use, and fills days_, which BindSettings copies into its table. FormCreate needs
// that table to show values, and it runs after ConnectHandlers because selecting the first tree
// node has to reach OnOptionNodeChanged. A null `dialogs` selects the desktop's own dialogs.
TFormMain::TFormMain(std::filesystem::path dataFolder, std::filesystem::path settingsFile, common::Dialogs* dialogs,
                     QWidget* parent)
    : QWidget(parent),
      dataFolder_(std::move(dataFolder)),
      settingsFile_(std::move(settingsFile)),
      dialogs_(dialogs ? *dialogs : common::DesktopDialogs::Instance()),
      ui_(std::make_unique<Ui::TFormMain>()) {
    // The log and the claims are shared: scheduled runs get both here, and interactive runs get
    // the same claims through RunParts, so the two kinds of run can see what the other holds.
    runLog_ = std::make_shared<RunLog>(LogFile());
    scheduledRuns_ = std::make_unique<ScheduledRuns>(runLog_, claims_, *clock_);
    InitKestrelResources();
    setWindowTitle(QString::fromUtf8(kMainWindowCaption));
    setWindowIcon(KestrelIcon());
    SetUpControls();
    BuildTray();
    BindSettings();
    ConnectHandlers();

    common::AboutProperties about;
    about.title = QString::fromUtf8(kProgramTitle);
    about.picture = KestrelPixmap(64);
    about.linkColour = QPalette::Highlight;
    about.flatLink = true;
    about.toolWindow = true;
    about.centreOnParent = true;
    about.supportPage = QUrl(QStringLiteral("https://www.orvalis.ru/support/"));
    FormAbout = new common::TFormAbout(about, this, &dialogs_);
    FormContent = new common::TFormContent({QStringLiteral(":/kestrel/CONTDOC"), false}, this);
    FormContent->setWindowFlag(Qt::Window);

    FormCreate();
    ShowStartControls();
    resize(960, 660);
    common::PlaceOnScreen(*this);  // centred, never larger than the screen's free area
}

TFormMain::~TFormMain() {
    // Runs stop at their next check and drop their unfinished files before
    // anything they report to goes.
    EndInteractiveRunOf(this);
    scheduledRuns_->StopAndWait();
}

// ---- The form's controls --------------------------------------------------------------
// The layout is the Designer form (main_window.ui); what the form cannot say
// (pictures, fonts relative to the system's, validators, lists built from the
// core's tables, menus and the timer) is set here.

void TFormMain::SetUpControls() {
    ui_->setupUi(this);
    // The order in these arrays is part of the stored format: placement_[i] stands for the stored
    // placement i + 1, and days_[0] to days_[6] are bound to D1 to D7.
    QRadioButton* const placement[5] = {ui_->RadioButton1, ui_->RadioButton2, ui_->RadioButton3, ui_->RadioButton4,
                                        ui_->RadioButton5};
    std::copy(std::begin(placement), std::end(placement), placement_);
    QCheckBox* const days[7] = {ui_->d1, ui_->d2, ui_->d3, ui_->d4, ui_->d5, ui_->d6, ui_->d7};
    std::copy(std::begin(days), std::end(days), days_);

    // Header.
    QPalette p = ui_->HeaderPanel->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Light));
    ui_->HeaderPanel->setPalette(p);
    ui_->HeaderImage->setPixmap(KestrelPixmap(48));
    QFont f = ui_->HeaderTitle->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    ui_->HeaderTitle->setFont(f);

    // Numbers are typed as digits only; passwords in Windows-1251 only.
    const std::pair<QLineEdit*, int> digits[] = {
        {ui_->NomLista, 9},       {ui_->NomFStroki, 9},     {ui_->NomLStrori, 9},      {ui_->NumTov, 9},
        {ui_->IDCat, 11},         {ui_->StartIdYML, 9},     {ui_->fWidthBigPict, 9},   {ui_->fHeightBigPict, 9},
        {ui_->fWidthSmallPict, 9}, {ui_->fHeightSmallPict, 9}};
    // For a count of 9 the pattern is [0-9]{0,9}, so an empty field passes as well. The validator
    // checks what the user types or pastes; text set by the program, such as a value from the
    // settings file, is not checked.
    for (const auto& [edit, count] : digits)
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(count)), edit));
    for (QLineEdit* password : {ui_->pFtpPassword, ui_->PPassYML})
        password->setValidator(new CodePageValidator(password));
    // Values of these lists come from the list only, though the text may be
    // anything the file held.
    for (QComboBox* c : {ui_->CBoxStat, ui_->CBoxVal}) c->lineEdit()->setReadOnly(true);

    // The column map: one row a field, the captions from the core.
    QTableWidget* grid = ui_->AGrid;
    grid->setRowCount(ColumnMapSettings::kRows);
    grid->setColumnCount(ColumnMapSettings::kColumns);
    grid->setHorizontalHeaderLabels({Q(std::string(kColumnMapFieldCaption)), Q(std::string(kColumnMapColumnCaption))});
    grid->verticalHeader()->hide();
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(false);
    // Each cell gets an item now because AfterReadINI and ValuesFromControls use item() without
    // testing for null. The items of the first column lack the editable flag: a field name is
    // chosen in HCbox, while the second column is typed in directly.
    for (int r = 0; r < ColumnMapSettings::kRows; ++r) {
        auto* label = new QTableWidgetItem;
        label->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        grid->setItem(r, 0, label);
        grid->setItem(r, 1, new QTableWidgetItem);
    }
    // The field picker floats over the grid's first column.
    HCbox = new QComboBox(grid->viewport());
    HCbox->setObjectName("HCbox");
    for (const std::string& label : FieldLabels()) HCbox->addItem(Q(label));
    HCbox->hide();
    // Two event filters end in eventFilter: this one closes the picker when it loses the focus,
    // the viewport's refits the columns when the space changes.
    HCbox->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    // Rows are as high as the picker wants to be, so that it covers a cell without being squeezed.
    grid->verticalHeader()->setDefaultSectionSize(HCbox->sizeHint().height());

    // The caption is for the user; the colour itself is kept as the item's data, as a uint.
    // ResampleToControls searches by that data, so both places must store the same type.
    for (const NamedColour& c : StandardColours())
        ui_->fFontColor->addItem(ColourSwatch(c.rgb), Q(c.caption), QVariant::fromValue<uint>(c.rgb));

    // The schedule's state box is the stored switch, never shown.
    ui_->cbSchedul->hide();
    ui_->PBar->hide();

    // Menus of the input file and help buttons.
    inputMenu_ = new QMenu(this);
    inputMenu_->setObjectName("InputMenu");
    QAction* k1 = inputMenu_->addAction(QStringLiteral("Локальный файл"));
    k1->setObjectName("K1");
    QAction* n6 = inputMenu_->addAction(QStringLiteral("URL файла Яндекс.Маркет"));
    n6->setObjectName("N6");
    urlAction_ = n6;
    connect(k1, &QAction::triggered, this, &TFormMain::K1Click);
    connect(n6, &QAction::triggered, this, &TFormMain::N6Click);
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName("HelpMenu");
    QAction* n1 = helpMenu_->addAction(QStringLiteral("Содержание"));
    n1->setObjectName("N1");
    helpMenu_->addSeparator();
    QAction* n3 = helpMenu_->addAction(QStringLiteral("О программе"));
    n3->setObjectName("N3");
    connect(n1, &QAction::triggered, this, &TFormMain::N1Click);
    connect(n3, &QAction::triggered, this, &TFormMain::N3Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Two ticks make a second: Timer1Timer looks at the tasks on each tick and refreshes the
    // captions on every other one. Starting the timer before its handler is connected loses
    // nothing, as ticks are delivered by the event loop.
    Timer1->setInterval(500);
    Timer1->start();
}

void TFormMain::BuildTray() {
    trayMenu_ = new QMenu(this);
    QAction* j1 = trayMenu_->addAction(QStringLiteral("Открыть форму программы"));
    j1->setObjectName("J1");
    trayMenu_->addSeparator();
    QAction* n5 = trayMenu_->addAction(QStringLiteral("Выход"));
    n5->setObjectName("N5");
    connect(j1, &QAction::triggered, this, &TFormMain::J1Click);
    connect(n5, &QAction::triggered, this, &TFormMain::N5Click);
    // Without a notification area the menu and its actions still exist, but TrayIcon is not
    // created. closeEvent and changeEvent test it for that reason: a minimised window must not be
    // hidden when there is no icon to bring it back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    TrayIcon = new QSystemTrayIcon(KestrelIcon(), this);
    TrayIcon->setObjectName("TrayIcon");
    TrayIcon->setToolTip(QString::fromUtf8(kProgramTitle));
    TrayIcon->setContextMenu(trayMenu_);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) J1Click();
    });
    TrayIcon->show();
}

void TFormMain::ConnectHandlers() {
    ConnectVariantCommands();
    connect(ui_->tvOption, &QTreeWidget::currentItemChanged, this, &TFormMain::OnOptionNodeChanged);
    connect(ui_->IFile, &QLineEdit::textChanged, this, [this] { CheckInputFile(); });
    connect(ui_->cbSiteOrvalis, &QCheckBox::toggled, this, [this] { cbSiteOrvalisClick(); });
    // Both buttons of a pair are connected, so one switch can call the handler twice. That does no
    // harm, because the handlers work out the state from the controls afresh and keep nothing
    // between calls.
    connect(ui_->fNewTov, &QRadioButton::toggled, this, [this] { fNewTovClick(); });
    connect(ui_->fUpdateTov, &QRadioButton::toggled, this, [this] { fNewTovClick(); });
    connect(ui_->rbImportOrder, &QRadioButton::toggled, this, [this] { showopt(); });
    connect(ui_->rbImportOrderFtp, &QRadioButton::toggled, this, [this] { showopt(); });
    connect(ui_->fChBoxConvPict, &QCheckBox::toggled, this, [this] { fChBoxConvPictClick(); });
    connect(ui_->fUseWaterMark, &QCheckBox::toggled, this, [this] {
        UpdateWatermarkControls();
        UpdateWatermarkTextControls();
    });
    connect(ui_->fUseLogo, &QRadioButton::toggled, this, [this] { UpdateWatermarkTextControls(); });
    connect(ui_->fUseText, &QRadioButton::toggled, this, [this] { UpdateWatermarkTextControls(); });
    connect(ui_->InputIFile, &QToolButton::clicked, this, [this] {
        inputMenu_->popup(ui_->InputIFile->mapToGlobal(QPoint(0, ui_->InputIFile->height())));
    });
    connect(ui_->Image1, &QToolButton::clicked, this, [this] {
        // The menu opens upwards: its origin is the button's top left corner moved up by the
        // menu's own height.
        helpMenu_->popup(ui_->Image1->mapToGlobal(QPoint(0, 0)) - QPoint(0, helpMenu_->sizeHint().height()));
    });
    connect(ui_->InputPFolder, &QToolButton::clicked, this, &TFormMain::InputPFolderClick);
    connect(ui_->BtnOutFolder, &QToolButton::clicked, this, &TFormMain::BtnOutFolderClick);
    connect(ui_->BtnInputLogo, &QToolButton::clicked, this, &TFormMain::BtnInputLogoClick);
    // Both signals are needed. A click on the cell that is already current changes no current
    // cell, and moving with the keyboard clicks none. AGridSelectCell counts rows from 1, hence
    // row + 1.
    connect(ui_->AGrid, &QTableWidget::cellClicked, this, [this](int row, int column) { AGridSelectCell(row + 1, column); });
    connect(ui_->AGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) {
                // The signal carries -1 when the grid has no current cell.
                if (row >= 0 && column >= 0) AGridSelectCell(row + 1, column);
            });
    connect(HCbox, &QComboBox::activated, this, &TFormMain::HCboxChange);
    // activated is emitted for the user's choice only, not for setCurrentIndex. So the flag stays
    // clear while ResampleToControls fills the list, and ExportOpts can tell a picked colour from
    // one that was merely shown.
    connect(ui_->fFontColor, &QComboBox::activated, this, [this] { fontColourPicked_ = true; });
    for (QLineEdit* password : {ui_->pFtpPassword, ui_->PPassYML})
        connect(password, &QLineEdit::inputRejected, this,
                [this] { ShowMessage(QString::fromUtf8(kPasswordCodePageMessage.data(),
                                                       static_cast<qsizetype>(kPasswordCodePageMessage.size()))); });
    connect(ui_->BtnExec, &QPushButton::clicked, this, &TFormMain::BtnExecClick);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(ui_->btnSchedulStart, &QPushButton::clicked, this, &TFormMain::btnSchedulStartClick);
    connect(ui_->btnSchedulStop, &QPushButton::clicked, this, &TFormMain::btnSchedulStopClick);
    connect(ui_->BitBtn1, &QToolButton::clicked, this, &TFormMain::BitBtn1Click);
    connect(ui_->cond_time, &QRadioButton::toggled, this, [this] { showschedul(); });
    connect(ui_->cond_timer, &QRadioButton::toggled, this, [this] { showschedul(); });
    connect(ui_->date_setCheck, &QCheckBox::toggled, this, [this] { showschedul(); });
    connect(ui_->BtnClose, &QPushButton::clicked, this, &TFormMain::BtnCloseClick);
}

// ---- Start-up and close ---------------------------------------------------------------

void TFormMain::FormCreate() {
    currentVariantIndex_ = 0;
    // The fonts have to be in the list before the settings are shown, because ResampleToControls
    // looks the stored font up there and adds it when it is not found.
    FillFontList();
    settings_ = DefaultSettings();

    const platform::ProfileIni ini = OpenSettingsFile(settingsFile_);
    for (const std::string& name : ReadVariantList(ini)) ui_->cbVerSetting->addItem(Q(name));
    if (ui_->cbVerSetting->count() > 0) ui_->cbVerSetting->setCurrentIndex(0);
    // Without a variant in the file nothing is read and settings_ keeps the defaults. The
    // AfterReadINI calls below still run: they show those defaults, and the first one puts the
    // default variant's name into the empty list.
    if (ui_->cbVerSetting->currentIndex() >= 0) {
        VariantSections sections = SectionsOfVariant(platform::Trim(SelectedVariantName()));
        ReadIniSection(ini, sections.Common, settings_);
        ReadIniSection(ini, sections.Resample, settings_);
        ReadIniSection(ini, sections.Schedule, settings_);
    }
    AfterReadINI(QStringLiteral("Common"));
    AfterReadINI(QStringLiteral("Resample"));
    AfterReadINI(QStringLiteral("Schedule"));

    if (ui_->cbVerSetting->count() > 0 && ui_->cbVerSetting->currentIndex() < 0) ui_->cbVerSetting->setCurrentIndex(0);
    // The last variant cannot be deleted: with a single entry the button is off, so the list does
    // not become empty.
    ui_->btnDelSet->setEnabled(ui_->cbVerSetting->count() > 1);
    // The variant the window shows and writes back, until another is chosen
    // in the list.
    loadedVariant_ = SelectedVariantName();
    // Goes through OnOptionNodeChanged, which opens the first page and sets currentOptionPage_.
    ui_->tvOption->setCurrentItem(ui_->tvOption->topLevelItem(0));
}

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

// Runs each time the window is shown, also when it comes back from the notification area. The
// column widths depend on the viewport's real width, which is settled by the layout around the
// time of showing.
void TFormMain::FormShow() {
    showopt();
    AutoSizeGridColumns();
    ui_->BtnExec->setFocus();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AutoSizeGridColumns();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // closeHandled_ keeps a second close event from saving the settings again. The event is
    // accepted in any case: if the save fails, WriteVariantSections has shown its message and the
    // window closes all the same.
    if (!closeHandled_) {
        closeHandled_ = true;
        FormClose();
    }
    if (FormContent) FormContent->close();
    if (TrayIcon) TrayIcon->hide();
    event->accept();
    QWidget::closeEvent(event);
    QCoreApplication::quit();
}

void TFormMain::FormClose() {
    if (ui_->cbVerSetting->count() > 0) {
        // Changes on the picture page stay in its controls until ExportOpts copies them to
        // settings_. For any other page this was done when the picture page was left, in
        // tvOptionChanging.
        if (currentOptionPage_ == kPicturesPage) ExportOpts();
        WriteVariantSections(true, true, true);
    }
    // The timer stops first, so that no tick starts another task while StopAndWait is waiting for
    // the running ones.
    Timer1->stop();
    // Scheduled runs stop at their next row, write their end lines and close
    // their files; the program ends after them.
    scheduledRuns_->StopAndWait();
}

void TFormMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Hiding is put off to the next turn of the event loop, so that the change to minimised is
    // fully handled before the window disappears. With `this` as the context, the call is dropped
    // if the window is gone by then.
    if (event->type() == QEvent::WindowStateChange && TrayIcon && isMinimized())
        QTimer::singleShot(0, this, [this] { hide(); });
}

void TFormMain::J1Click() {
    showNormal();
    raise();
    activateWindow();
}

void TFormMain::N5Click() { close(); }
void TFormMain::BtnCloseClick() { close(); }

void TFormMain::BringToFront() {
    // Counts each call, including those that find the window hidden and change nothing.
    ++raiseRequests_;
    // A window hidden in the notification area stays there; a visible one is
    // restored and comes forward.
    if (!isVisible()) return;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

std::string TFormMain::SelectedVariantName() const {
    return ui_->cbVerSetting->currentIndex() >= 0 ? S(ui_->cbVerSetting->currentText()) : std::string();
}

// Writes the chosen sections of loadedVariant_ with one Save. Common and schedule values are taken
// from the controls; the resample section comes from settings_ as it stands, so a caller that
// wants the picture page's latest input calls ExportOpts first. An error is shown to the user and
// answered with false, and the schedule buttons use that answer to undo their tick.
bool TFormMain::WriteVariantSections(bool common, bool resample, bool schedule) {
    // Nothing to write counts as success: with no variant there is no section name to write under.
    if (ui_->cbVerSetting->count() == 0 || loadedVariant_.empty()) return true;
    VariantSections sections = SectionsOfVariant(platform::Trim(loadedVariant_));
    KestrelSettings values = ValuesFromControls();
    try {
        platform::ProfileIni ini(settingsFile_);
        if (common) WriteIniSection(ini, sections.Common, "", values);
        if (schedule) WriteIniSection(ini, sections.Schedule, "", values);
        if (resample) WriteIniSection(ini, sections.Resample, "", settings_);
        ini.Save();
        lastWriteError_.clear();
        return true;
    } catch (const std::exception& e) {
        lastWriteError_ = QString::fromStdString(common::ErrorText(e));
        ShowMessage(QStringLiteral("Не удалось сохранить настройки:\n%1").arg(lastWriteError_));
        return false;
    }
}

void TFormMain::ShowMessage(const QString& text) {
    dialogs_.Message(this, common::Dialogs::Box::Information, QString::fromUtf8(kProgramTitle), text);
}

void TFormMain::ShowWarning(const QString& text) {
    dialogs_.Message(this, common::Dialogs::Box::Warning, QString::fromUtf8(kProgramTitle), text);
}

// ---- Settings and controls -----------------------------------------------------------

void TFormMain::BindSettings() {
    using K = KestrelSettings;
    // The parts are bits, so one row can belong to several groups. The rows marked `both` are
    // saved with the common section but stand on the picture page: they travel with ImportOpts and
    // ExportOpts as well. Each row names either a text member or a tick, and the null one tells
    // ToControls and FromControls which kind it is. Fonts, colours, placement, the column map and
    // the date and time pickers are not in the tables and are carried over by hand.
    constexpr int common = kCommonPart;
    constexpr int both = kCommonPart | kPicturePagePart;
    constexpr int resample = kResamplePart | kPicturePagePart;
    constexpr int schedule = kSchedulePart;
    // Texts: line edits, and the text of a drop-down.
    fields_ = {
        {common, ui_->IFile, &K::InputFile, nullptr},
        {common, ui_->PFolder, &K::PictureFolder, nullptr},
        {common, ui_->OFolder, &K::OutFolder, nullptr},
        {common, ui_->NomLista, &K::NomLista, nullptr},
        {common, ui_->NomFStroki, &K::NomFirstStr, nullptr},
        {common, ui_->NomLStrori, &K::NomLastStr, nullptr},
        {common, ui_->CBoxRazd, &K::Delimiter, nullptr},
        {common, ui_->CBoxStat, &K::StatusSklad, nullptr},
        {common, ui_->CBoxVal, &K::Valuta, nullptr},
        {common, ui_->NumTov, &K::NumTov, nullptr},
        {common, ui_->IDCat, &K::IDCategory, nullptr},
        {both, ui_->fNameFldPict, &K::NamePictFolder, nullptr},
        {both, ui_->fTmplNamePict, &K::TmplNamePict, nullptr},
        {common, ui_->ChBoxPredv, nullptr, &K::ReadBefore},
        {both, ui_->fChBoxConvPict, nullptr, &K::ConvertPicture},
        {common, ui_->pSiteName, &K::Site, nullptr},
        {common, ui_->pFtpAdress, &K::FtpAdress, nullptr},
        {common, ui_->pFtpLogin, &K::FtpLogin, nullptr},
        {common, ui_->pFtpPassword, &K::FtpPassword, nullptr},
        {common, ui_->pPassMode, nullptr, &K::PassMode},
        {common, ui_->pFtpFolder, &K::FtpFolder, nullptr},
        {common, ui_->pClearOFolder, nullptr, &K::ClearOutFolder},
        {common, ui_->cbSiteOrvalis, nullptr, &K::SiteOrvalis},
        {common, ui_->cbCreateCatelog, nullptr, &K::CreateCatelogs},
        {common, ui_->fPictPrefSmall, &K::PictPrefSmall, nullptr},
        {common, ui_->fPictPrefBig, &K::PictPrefBig, nullptr},
        {common, ui_->PPassYML, &K::PassYML, nullptr},
        {common, ui_->StartIdYML, &K::StartIdYML, nullptr},
        {common, ui_->chInpYmlFiles, nullptr, &K::SortYMLFiles},
        {resample, ui_->fWidthBigPict, &K::WidthBigPict, nullptr},
        {resample, ui_->fHeightBigPict, &K::HeightBigPict, nullptr},
        {resample, ui_->fWidthSmallPict, &K::WidthSmallPict, nullptr},
        {resample, ui_->fHeightSmallPict, &K::HeightSmallPict, nullptr},
        {resample, ui_->fUseWaterMark, nullptr, &K::UseWaterMark},
        {resample, ui_->fFileLogo, &K::FileLogo, nullptr},
        {resample, ui_->fTextLogo, &K::TextLogo, nullptr},
        {resample, ui_->fBold, nullptr, &K::TextFontBold},
        {resample, ui_->fItalic, nullptr, &K::TextFontItalic},
        {schedule, ui_->cbSchedul, nullptr, &K::SchedulStart},
        {schedule, ui_->MultiExec, nullptr, &K::MultiExec},
        {schedule, days_[0], nullptr, &K::D1},
        {schedule, days_[1], nullptr, &K::D2},
        {schedule, days_[2], nullptr, &K::D3},
        {schedule, days_[3], nullptr, &K::D4},
        {schedule, days_[4], nullptr, &K::D5},
        {schedule, days_[5], nullptr, &K::D6},
        {schedule, days_[6], nullptr, &K::D7},
        {schedule, ui_->date_setCheck, nullptr, &K::DateSetChecked},
    };
    // Radio pairs: a button without a tick of its own shows the opposite of
    // the other's.
    pairs_ = {
        {common, ui_->tovGroup, ui_->fNewTov, ui_->fUpdateTov, &K::CreateTov, &K::UpdateTov},
        {common, ui_->orderGroup, ui_->rbImportOrderFtp, ui_->rbImportOrder, nullptr, &K::ImportOrder},
        {resample, ui_->markGroup, ui_->fUseLogo, ui_->fUseText, &K::UseLogo, &K::UseText},
        {resample, ui_->pictGroup, ui_->fNewPict, ui_->fUpdPict, &K::NewPicture, nullptr},
        {schedule, ui_->condGroup, ui_->cond_time, ui_->cond_timer, &K::UseTime, &K::UseTimer},
    };
}

// Shows the members whose row shares a bit with `parts`. The casts are unchecked, so the table
// must be right: a row with a tick needs a button, a row with a text needs a combo box or a line
// edit. Setting values fires the connected handlers, which may run while other controls still show
// old values; callers therefore apply the page rules again afterwards.
void TFormMain::ToControls(int parts, const KestrelSettings& s) {
    for (const FieldBinding& b : fields_) {
        if (!(b.parts & parts)) continue;
        if (b.tick) {
            static_cast<QAbstractButton*>(b.control)->setChecked(s.*b.tick);
        } else if (auto* combo = qobject_cast<QComboBox*>(b.control)) {
            // Sets the text without looking for it in the list, so a stored value the list does
            // not offer is still shown, and FromControls reads the same text back.
            combo->setEditText(Q(s.*b.text));
        } else {
            static_cast<QLineEdit*>(b.control)->setText(Q(s.*b.text));
        }
    }
    for (const PairBinding& p : pairs_) {
        if (!(p.parts & parts)) continue;
        // A pair needs at least one tick of its own; the missing one is derived. With ImportOrder
        // true, rbImportOrderFtp gets false and rbImportOrder true; with ImportOrder false it is
        // the other way round.
        const bool first = p.firstTick ? s.*p.firstTick : !(s.*p.secondTick);
        const bool second = p.secondTick ? s.*p.secondTick : !(s.*p.firstTick);
        SetPair(p.group, p.first, p.second, first, second);
    }
}

void TFormMain::FromControls(int parts, KestrelSettings& s) const {
    for (const FieldBinding& b : fields_) {
        if (!(b.parts & parts)) continue;
        if (b.tick)
            s.*b.tick = static_cast<QAbstractButton*>(b.control)->isChecked();
        else if (auto* combo = qobject_cast<QComboBox*>(b.control))
            s.*b.text = S(combo->currentText());
        else
            s.*b.text = S(static_cast<QLineEdit*>(b.control)->text());
    }
    for (const PairBinding& p : pairs_) {
        if (!(p.parts & parts)) continue;
        // A button without its own tick is not stored: its state follows from the other one when
        // the pair is shown again.
        if (p.firstTick) s.*p.firstTick = p.first->isChecked();
        if (p.secondTick) s.*p.secondTick = p.second->isChecked();
    }
}

KestrelSettings TFormMain::ValuesFromControls() const {
    // Starts from settings_, so what the controls below do not cover, the resample values among
    // it, is passed on unchanged. Starting from empty values would lose them in each run and save.
    KestrelSettings v = settings_;
    v.Variant = loadedVariant_;
    FromControls(kCommonPart | kSchedulePart, v);
    // The core counts the map's rows from 1, the grid from 0.
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
        for (int c = 0; c < ColumnMapSettings::kColumns; ++c)
            v.ColumnMapSettings.SetCell(c, r, S(ui_->AGrid->item(r - 1, c)->text()));
    // What the pickers show replaces only the parts they show.
    auto withTime = [](platform::DateTime hidden, QTime t) {
        // Only a time that differs replaces the stored one. If 08:15:30.250 is stored and the
        // picker still shows 08:15:30, the value goes back with its milliseconds; if the user sets
        // 09:00:00, it becomes 09:00:00.000. The date part is kept in both cases.
        if (t.hour() != hidden.hour || t.minute() != hidden.minute || t.second() != hidden.second) {
            hidden.hour = t.hour();
            hidden.minute = t.minute();
            hidden.second = t.second();
            hidden.millisecond = 0;
        }
        return hidden;
    };
    v.TimeSet = withTime(timeSetHidden_, ui_->time_set->time());
    v.TimerSet = withTime(timerSetHidden_, ui_->timer_set->time());
    // Works the other way round: the picker gives the day, and the time of day stays as it was
    // stored.
    platform::DateTime date = dateSetHidden_;
    QDate d = ui_->date_set->date();
    date.year = d.year();
    date.month = d.month();
    date.day = d.day();
    v.DateSet = date;
    return v;
}

void TFormMain::AfterReadINI(const QString& sectionKind) {
    const QString kind = sectionKind.toLower();
    // The section is recognised by the start of its name in any letter case, so both "Schedule"
    // and a name with a suffix after it would do. Other names are ignored.
    if (kind.left(6) == QStringLiteral("common")) {
        const KestrelSettings& s = settings_;
        ToControls(kCommonPart, s);
        if (ui_->cbVerSetting->count() == 0) ui_->cbVerSetting->addItem(Q(s.Variant));
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
            for (int c = 0; c < ColumnMapSettings::kColumns; ++c)
                ui_->AGrid->item(r - 1, c)->setText(Q(s.ColumnMapSettings.Cell(c, r)));
        // The handlers are called outright because toggled and textChanged are silent when a value
        // equals the one already shown; the captions and enabled states could then be left from
        // the variant shown before.
        fNewTovClick();
        showopt();
        CheckInputFile();
        fChBoxConvPictClick();
    } else if (kind.left(8) == QStringLiteral("resample")) {
        // These defaults go into settings_ itself, not only to the controls, so the next save of
        // the resample section writes them out.
        if (settings_.Placement.empty()) settings_.Placement = "3";
        if (settings_.TextFontColor.empty()) settings_.TextFontColor = "clBlack";
        ResampleToControls(kResamplePart);
    } else if (kind.left(8) == QStringLiteral("schedule")) {
        const KestrelSettings& s = settings_;
        // The full stored values are kept aside because the pickers show only a part of them;
        // ValuesFromControls merges the two.
        timeSetHidden_ = s.TimeSet;
        timerSetHidden_ = s.TimerSet;
        dateSetHidden_ = s.DateSet;
        ui_->time_set->setDateTime(ToQt(s.TimeSet));
        ui_->timer_set->setDateTime(ToQt(s.TimerSet));
        ui_->date_set->setDate(QDate(s.DateSet.year, s.DateSet.month, s.DateSet.day));
        ToControls(kSchedulePart, s);
    }
}

// Refills the page from settings_ each time it is opened. What was typed there earlier survives
// because leaving the page exports it first.
void TFormMain::ImportOpts() { ResampleToControls(kPicturePagePart); }

void TFormMain::ResampleToControls(int parts) {
    const KestrelSettings& s = settings_;
    // A fresh load means that no colour has been picked yet. Without this, a pick made for one
    // variant would let ExportOpts rewrite the colour text of the next.
    fontColourPicked_ = false;
    ToControls(parts, s);
    // A font that is not installed stays in the list, so that saving keeps it.
    int font = ui_->fFontName->findText(Q(s.TextFontIndex), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (font < 0 && !s.TextFontIndex.empty()) {
        ui_->fFontName->addItem(Q(s.TextFontIndex));
        font = ui_->fFontName->count() - 1;
    }
    ui_->fFontName->setCurrentIndex(font);
    // Text that is not a number becomes 0, and the spin box then moves it to the nearest value in
    // its range.
    ui_->fFontSize->setValue(QString::fromStdString(s.TextFontSize).trimmed().toInt());
    // A colour text that cannot be read is shown as 0, black. The text itself stays in settings_
    // until the user picks a colour.
    std::uint32_t rgb = ColourFromText(s.TextFontColor).value_or(0);
    int colour = ui_->fFontColor->findData(QVariant::fromValue<uint>(rgb));
    // A colour outside the standard list gets an entry of its own, so it is shown as it is and not
    // replaced by a neighbour.
    if (colour < 0) {
        ui_->fFontColor->addItem(ColourSwatch(rgb), Q(ColourToText(rgb)), QVariant::fromValue<uint>(rgb));
        colour = ui_->fFontColor->count() - 1;
    }
    ui_->fFontColor->setCurrentIndex(colour);
    ui_->fTrans->setValue(QString::fromStdString(s.Transparent).trimmed().toInt());
    // PlacementButton gives a number from 1 to 5, or nothing for a text it does not know; in that
    // case the buttons are left as they are.
    if (std::optional<int> button = PlacementButton(s.Placement)) placement_[*button - 1]->setChecked(true);
    // The conversion box decides the whole page, the watermark rules included.
    fChBoxConvPictClick();
}

// The counterpart of ImportOpts: copies the picture page into settings_, from where
// WriteVariantSections and ValuesFromControls take the resample values. It writes no file.
void TFormMain::ExportOpts() {
    KestrelSettings& s = settings_;
    FromControls(kPicturePagePart, s);
    s.TextFontIndex = S(ui_->fFontName->currentText());
    s.TextFontSize = S(ui_->fFontSize->text());
    if (ui_->fFontColor->currentIndex() >= 0 && fontColourPicked_) {
        // The stored text stays when it names the chosen colour ("$00FF0000"
        // is not rewritten as "clBlue"), and while nobody picked a colour
        // (a text this program cannot read, such as "clBtnFace", included).
        const std::uint32_t rgb = ui_->fFontColor->currentData().toUInt();
        // An unreadable stored text gives an empty optional, which is unequal to any colour, so a
        // real pick does replace it.
        if (ColourFromText(s.TextFontColor) != rgb) s.TextFontColor = ColourToText(rgb);
    }
    s.Transparent = S(ui_->fTrans->text());
    // The third button, index 2, is stored as "3". If no button is checked, the stored placement
    // stays.
    for (int i = 0; i < 5; ++i)
        if (placement_[i]->isChecked()) {
            s.Placement = std::to_string(i + 1);
            break;
        }
}

void TFormMain::FillFontList() {
    ui_->fFontName->clear();
    ui_->fFontName->addItems(QFontDatabase::families());
}

// ---- Start-up state of the controls ------------------------------------------------------

void TFormMain::ShowStartControls() {
    const QString hints[] = {QStringLiteral("Добавить вариант"), QStringLiteral("Изменить наименование варианта"),
                             QStringLiteral("Удалить вариант")};
    QToolButton* variantButtons[] = {ui_->btnAddSet, ui_->btnEditSet, ui_->btnDelSet};
    for (int i = 0; i < 3; ++i) {
        variantButtons[i]->setToolTip(hints[i]);
        variantButtons[i]->setEnabled(true);
    }
    ui_->btnDelSet->setEnabled(ui_->cbVerSetting->count() > 1);
    ui_->cbVerSetting->setEnabled(true);
    ui_->ChBoxPredv->setEnabled(true);
    ui_->rbImportOrderFtp->setEnabled(true);
    urlAction_->setEnabled(true);
    inputMenu_->setToolTipsVisible(true);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->fChBoxConvPict, ui_->fNameFldPict, ui_->fTmplNamePict,
                                                      ui_->fNewPict, ui_->fUpdPict, ui_->fPictPrefSmall,
                                                      ui_->fPictPrefBig})
        w->setEnabled(true);
    ui_->BitBtn1->setEnabled(true);
    ui_->BitBtn1->setToolTip(QStringLiteral("Открыть лог-файл"));
    FillTaskList();
    Timer1->start();
    showschedul();

    showopt();
    CheckInputFile();
    fChBoxConvPictClick();
}

// ---- Page rules ---------------------------------------------------------------------------

void TFormMain::CheckInputFile() {
    // The qualified name is needed: inside the class, CheckInputFile alone would find this method,
    // not the core function. That function decides from the input text and two ticks, and the rest
    // only passes its answers to the widgets.
    InputPageState s = kestrel::CheckInputFile(S(ui_->IFile->text()), ui_->cbSiteOrvalis->isChecked(),
                                               ui_->rbImportOrderFtp->isChecked());
    ui_->ExcelGroup->setEnabled(s.excelEnabled);
    ui_->excelSheetLabel->setEnabled(s.excelEnabled);
    ui_->NomLista->setEnabled(s.excelEnabled);
    ui_->TextGroup->setEnabled(s.textEnabled);
    ui_->delimiterLabel->setEnabled(s.textEnabled);
    ui_->CBoxRazd->setEnabled(s.textEnabled);
    for (QWidget* w : {static_cast<QWidget*>(ui_->Label3), static_cast<QWidget*>(ui_->NomFStroki),
                       static_cast<QWidget*>(ui_->Label4), static_cast<QWidget*>(ui_->NomLStrori)})
        w->setEnabled(s.positionsEnabled);
    ui_->Label3->setText(Q(s.firstPositionCaption));
    ui_->Label4->setText(Q(s.lastPositionCaption));
    ui_->AGrid->setEnabled(s.gridEnabled);
    // The picker floats over the grid and would otherwise stay on top of the disabled cells.
    if (!s.gridEnabled) HCbox->hide();
    ui_->PFolder->setEnabled(s.pictureFolderEnabled);
    ui_->InputPFolder->setEnabled(s.pictureFolderEnabled);
    ui_->cbSiteOrvalis->setEnabled(s.ymlSourceEnabled);
    ui_->cbCreateCatelog->setEnabled(s.ymlSourceEnabled);
    ui_->Label37->setVisible(s.ymlPasswordVisible);
    ui_->PPassYML->setVisible(s.ymlPasswordVisible);
    ui_->sGroupBox3->setVisible(s.ymlGroupVisible);
    ui_->chInpYmlFiles->setEnabled(s.sortYmlFilesEnabled);
}

void TFormMain::cbSiteOrvalisClick() {
    bool visible = YmlPasswordVisible(S(ui_->IFile->text()), ui_->cbSiteOrvalis->isChecked());
    ui_->Label37->setVisible(visible);
    ui_->PPassYML->setVisible(visible);
}

void TFormMain::fNewTovClick() {
    ui_->cbCreateCatelog->setText(ui_->fNewTov->isChecked() ? QStringLiteral("Создавать каталоги")
                                                  : QStringLiteral("Обновлять каталоги"));
}

void TFormMain::showopt() {
    DeliveryState s = DeliveryRules(ui_->rbImportOrder->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->Label7, ui_->OFolder, ui_->pClearOFolder, ui_->BtnOutFolder})
        w->setEnabled(s.localEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->Label15, ui_->pFtpAdress, ui_->Label16, ui_->pFtpLogin, ui_->Label17, ui_->pFtpPassword,
                                                      ui_->Label14, ui_->pFtpFolder, ui_->Label18, ui_->pSiteName, ui_->pPassMode, ui_->chInpYmlFiles})
        w->setEnabled(s.ftpEnabled);
}

void TFormMain::fChBoxConvPictClick() {
    // The children are set one by one, not just their frame, so switching on enables all of them,
    // including those a watermark rule had switched off. That is why the two watermark methods
    // have to run afterwards and not before.
    const bool on = ui_->fChBoxConvPict->isChecked();
    for (QGroupBox* frame : {ui_->GroupBox7, ui_->GroupBox8, ui_->GroupBox9}) {
        frame->setEnabled(on);
        for (QWidget* child : frame->findChildren<QWidget*>()) child->setEnabled(on);
    }
    if (on) {
        UpdateWatermarkControls();
        UpdateWatermarkTextControls();
    }
}

void TFormMain::UpdateWatermarkControls() {
    PicturePageState s = PictureRules(true, ui_->fUseWaterMark->isChecked(), ui_->fUseLogo->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->fUseLogo, ui_->fUseText, ui_->fTrans}) w->setEnabled(s.kindEnabled);
    for (QRadioButton* b : placement_) b->setEnabled(s.placementButtonsEnabled);
}

void TFormMain::UpdateWatermarkTextControls() {
    // UpdateWatermarkControls sets fTrans too. Where both methods are called this one comes
    // second, so textEnabled decides there.
    PicturePageState s = PictureRules(true, ui_->fUseWaterMark->isChecked(), ui_->fUseLogo->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->BtnInputLogo, ui_->fFileLogo}) w->setEnabled(s.logoEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->fTextLogo, ui_->fFontName, ui_->fFontSize, ui_->fFontColor, ui_->fBold, ui_->fItalic, ui_->fTrans})
        w->setEnabled(s.textEnabled);
}

// ---- Option tree ------------------------------------------------------------------------

void TFormMain::SelectOptionPage(int index) {
    if (QTreeWidgetItem* item = ui_->tvOption->topLevelItem(index)) ui_->tvOption->setCurrentItem(item);
}

// The position of a top-level node is also the index of its page in pcMain, so the tree and the
// pages must keep the same order. On the first selection there is no previous node; leaving is
// then -1 and no check is made.
void TFormMain::OnOptionNodeChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (!current) return;
    const int index = ui_->tvOption->indexOfTopLevelItem(current);
    const int leaving = previous ? ui_->tvOption->indexOfTopLevelItem(previous) : -1;
    if (leaving == kPicturesPage && index != kPicturesPage && currentOptionPage_ == kPicturesPage &&
        !tvOptionChanging(leaving)) {
        // Back to the picture page; the change of node does not happen.
        QSignalBlocker block(ui_->tvOption);
        // Signals are blocked because putting the old node back would otherwise call this method
        // again, as if the user had chosen it.
        ui_->tvOption->setCurrentItem(previous);
        return;
    }
    tvOptionChange(index);
}

bool TFormMain::tvOptionChanging(int leaving) {
    if (leaving != kPicturesPage) return true;
    // Leaving the picture page needs a template that TemplateHasArticul accepts. If it refuses,
    // the field gets the default template and the page stays open so the user can see it. Nothing
    // is exported in that case, so the write below stores settings_ as it was before these edits.
    const bool valid = TemplateHasArticul(S(ui_->fTmplNamePict->text()));
    if (valid) {
        ExportOpts();
    } else {
        ShowMessage(Q(BadTemplateMessage()));
        ui_->fTmplNamePict->setText(Q(std::string(kDefaultPictureTemplate)));
    }
    WriteVariantSections(false, true, false);
    return valid;
}

void TFormMain::tvOptionChange(int index) {
    // Set before ImportOpts, as the rest of the window uses it to know whether the picture page
    // may hold input not yet in settings_.
    currentOptionPage_ = index;
    ui_->pcMain->setCurrentIndex(index);
    if (index == kPicturesPage) ImportOpts();
}

// ---- Column map grid -------------------------------------------------------------------

void TFormMain::AGridSelectCell(int row, int column) {
    // `row` counts from 1. The picker belongs to the field names in column 0; any other cell, or a
    // disabled grid, puts it away.
    if (column != 0 || row < 1 || !ui_->AGrid->isEnabled()) {
        HCbox->hide();
        return;
    }
    // The picker is a child of the grid's viewport and visualRect uses the viewport's coordinates,
    // so no conversion is needed.
    QRect cell = ui_->AGrid->visualRect(ui_->AGrid->model()->index(row - 1, 0));
    HCbox->setGeometry(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1);
    {
        QSignalBlocker block(HCbox);
        // A caption that is not in the list gives -1, and the picker opens with nothing selected
        // instead of a wrong field.
        HCbox->setCurrentIndex(HCbox->findText(ui_->AGrid->item(row - 1, 0)->text()));
    }
    HCbox->show();
    HCbox->raise();
    // The picker needs the focus, because losing it is what makes eventFilter close it.
    HCbox->setFocus();
}

void TFormMain::HCboxChange(int index) {
    if (index >= 0 && ui_->AGrid->currentRow() >= 0)
        ui_->AGrid->item(ui_->AGrid->currentRow(), ui_->AGrid->currentColumn() >= 0 ? ui_->AGrid->currentColumn() : 0)
            ->setText(HCbox->itemText(index));
    HCbox->hide();
    ui_->AGrid->setFocus();
}

void TFormMain::HCboxExit() {
    HCbox->hide();
    ui_->AGrid->setFocus();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->AGrid->viewport() && event->type() == QEvent::Resize) AutoSizeGridColumns();
    if (watched == HCbox && event->type() == QEvent::FocusOut) {
        auto* focus = static_cast<QFocusEvent*>(event);
        // Opening the drop-down list takes the focus away with PopupFocusReason; closing the
        // picker then would shut the list before a choice is made. The visibility test skips a
        // picker that HCboxChange has already hidden.
        if (focus->reason() != Qt::PopupFocusReason && HCbox->isVisible()) HCboxExit();
    }
    return QWidget::eventFilter(watched, event);
}

// Finds the widest text of each column, heading included, and lets FitColumnWidths share out the
// viewport's width. A text 92 pixels wide asks for 100; an empty one asks for nothing, so an empty
// cell does not widen its column.
void TFormMain::AutoSizeGridColumns() {
    QFontMetrics metrics(ui_->AGrid->font());
    // A cell draws its text with a small margin on either side.
    const int margin = 8;
    auto width = [&](const QString& text) { return text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + margin; };
    std::vector<int> widths;
    for (int c = 0; c < ui_->AGrid->columnCount(); ++c) {
        int widest = 0;
        if (QTableWidgetItem* header = ui_->AGrid->horizontalHeaderItem(c)) widest = width(header->text());
        for (int r = 0; r < ui_->AGrid->rowCount(); ++r)
            if (QTableWidgetItem* item = ui_->AGrid->item(r, c)) widest = std::max(widest, width(item->text()));
        widths.push_back(widest);
    }
    widths = FitColumnWidths(widths, ui_->AGrid->viewport()->width());
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) ui_->AGrid->setColumnWidth(c, widths[c]);
}

// ---- Buttons and dialogs -----------------------------------------------------------------

void TFormMain::BtnExecClick() {
    // A second "Выполнить" while a run works changes nothing.
    if (InteractiveRunWorking()) return;
    // ValuesFromControls takes the resample values from settings_, so input on an open picture
    // page has to be exported before the run asks for them. It is stored in the file at the same
    // time.
    if (currentOptionPage_ == kPicturesPage) {
        ExportOpts();
        WriteVariantSections(false, true, false);
    }
    ui_->PBar->setValue(0);
    ui_->PBar->show();
    // The run claims its variant, its folder and its store once its checks
    // have passed: one that another run holds refuses it with a message that
    // names the other variant.
    RunInteractive(RunParts());
    // The bar goes with the run's end; a run that did not start has none.
    if (!InteractiveRunWorking()) ui_->PBar->hide();
}

RunWindowParts TFormMain::RunParts() {
    RunWindowParts parts;
    parts.window = this;
    parts.status = ui_->lInfo;
    parts.bar = ui_->PBar;
    parts.tray = TrayIcon;
    parts.commands = {ui_->BtnExec, ui_->btnAddSet, ui_->btnEditSet, ui_->btnDelSet, ui_->cbVerSetting};
    parts.dialogs = &dialogs_;
    parts.dataFolder = dataFolder_;
    parts.settingsFile = settingsFile_;
    // The run asks for the values through this call and so gets what the controls show at that
    // moment. The lambda uses the window, which is why the destructor ends the interactive run
    // first.
    parts.values = [this] { return ValuesFromControls(); };
    parts.variantPosition = currentVariantIndex_;
    parts.claims = &claims_;
    // QPointer turns null when the bar is destroyed, so a late call finds nothing to hide instead
    // of a dangling pointer.
    parts.ended = [bar = QPointer<QProgressBar>(ui_->PBar)] {
        if (bar) bar->hide();
    };
    return parts;
}

void TFormMain::N1Click() {
    FormContent->show();
    FormContent->raise();
    FormContent->activateWindow();
}

void TFormMain::N3Click() { FormAbout->exec(); }

// Builds the dialog's filter lines, with one for all patterns first. "Excel файлы" with "*.xlsx"
// becomes "Excel файлы (*.xlsx)", while "YML-файл (*.xml)" already contains its pattern in
// brackets and is taken as it is.
QStringList FileFilters(const std::vector<std::pair<QString, QString>>& filters) {
    QStringList out;
    QStringList all;
    for (const auto& [description, pattern] : filters) all << pattern;
    out << QStringLiteral("Все поддерживаемые файлы (%1)").arg(all.join(QLatin1Char(' ')));
    for (const auto& [description, pattern] : filters) {
        // A description that names its pattern already shows it once.
        if (description.contains(QStringLiteral("(") + pattern + QStringLiteral(")")))
            out << description;
        else
            out << description + QStringLiteral(" (") + pattern + QStringLiteral(")");
    }
    return out;
}

QStringList InputFileFilters() {
    return FileFilters({
        {QStringLiteral("Excel файлы (97-2003)"), QStringLiteral("*.xls")},
        {QStringLiteral("Excel файлы"), QStringLiteral("*.xlsx")},
        {QStringLiteral("Текстовые файлы с разделителеми (*.csv)"), QStringLiteral("*.csv")},
        {QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("*.txt")},
        {QStringLiteral("YML-файл (*.xml)"), QStringLiteral("*.xml")},
    });
}

QStringList LogoFileFilters() {
    return FileFilters({{QStringLiteral("PNG"), QStringLiteral("*.png")},
                        {QStringLiteral("GIF"), QStringLiteral("*.gif")},
                        {QStringLiteral("JPG"), QStringLiteral("*.jpg")}});
}

namespace {

// Where a file or folder dialog opens: at what the field names when it is
// there, else at the nearest folder above it that is.
QString StartingPoint(const QString& fieldText) {
    QString path = QDir::fromNativeSeparators(fieldText.trimmed());
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        // Ends the climb at the root, which is its own parent, and at a bare relative name, whose
        // parent is "."; the dialog then gets an empty starting point. For /data/in/may/a.xls with
        // only /data/in present, the loop takes two steps and returns /data/in.
        if (parent == path || parent == QStringLiteral(".")) return QString();
        path = parent;
    }
    return path;
}

}  // namespace

void TFormMain::K1Click() {
    const QString file = dialogs_.ChooseFile(this, QStringLiteral("Путь к входным данным"),
                                             StartingPoint(ui_->IFile->text()), InputFileFilters(),
                                             QStringLiteral("xls"));
    // An empty answer means the dialog was cancelled, and the field keeps its text.
    if (!file.isEmpty()) {
        ui_->IFile->setText(file);
        CheckInputFile();
    }
}

void TFormMain::N6Click() {
    TfrmYMLFile dialog(this);
    dialog.eYMLFile->setText(Q(StripHttpPrefixes(S(ui_->IFile->text()))));
    // The dialog works with the address without its prefix, which is put back here. Cancelling
    // leaves the field as it was.
    if (dialog.exec() == QDialog::Accepted) ui_->IFile->setText(QStringLiteral("http://") + dialog.eYMLFile->text());
    CheckInputFile();
}

void TFormMain::InputPFolderClick() {
    const QString folder = dialogs_.ChooseFolder(this, QStringLiteral("Каталог с картинками"), StartingPoint(ui_->PFolder->text()));
    if (!folder.isEmpty()) ui_->PFolder->setText(QDir::toNativeSeparators(folder));
}

void TFormMain::BtnOutFolderClick() {
    const QString folder = dialogs_.ChooseFolder(this, QStringLiteral("Каталог выходных файлоd"), StartingPoint(ui_->OFolder->text()));
    if (!folder.isEmpty()) ui_->OFolder->setText(QDir::toNativeSeparators(folder));
}

void TFormMain::BtnInputLogoClick() {
    const QString file = dialogs_.ChooseFile(this, QString(), StartingPoint(ui_->fFileLogo->text()), LogoFileFilters());
    if (!file.isEmpty()) ui_->fFileLogo->setText(file);
}

// ---- Scheduled runs ------------------------------------------------------------------------

std::filesystem::path TFormMain::LogFile() const { return dataFolder_ / std::string(kLogFileName); }

void TFormMain::SetClock(const platform::Clock& clock) {
    // ScheduledRuns was built with the old clock, so its runs are ended and waited for before it
    // is replaced. The new clock is kept by address and must outlive its use here.
    scheduledRuns_->StopAndWait();
    clock_ = &clock;
    scheduledRuns_ = std::make_unique<ScheduledRuns>(runLog_, claims_, *clock_);
}

std::string TFormMain::ShownSuffix() const { return SectionSuffix(platform::Trim(loadedVariant_)); }

int TFormMain::VariantPositionOf(const std::string& suffix) const {
    // Compares section suffixes, not the names as shown, and ignores letter case, since a task
    // knows its variant by suffix. When none matches, the answer is 0, the same as for the first
    // variant.
    for (int i = 0; i < ui_->cbVerSetting->count(); ++i)
        if (platform::EqualsNoCase(SectionSuffix(platform::Trim(S(ui_->cbVerSetting->itemText(i)))), suffix)) return i;
    return 0;
}

void TFormMain::showschedul() {
    const bool byClock = ui_->cond_time->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->time_set, ui_->date_setCheck, ui_->date_set, ui_->daysBox})
        w->setEnabled(byClock);
    // Weekdays count only for a start by the clock without a fixed date: ticking date_setCheck
    // greys them out, and so does the timer mode.
    for (QCheckBox* d : days_) d->setEnabled(byClock && !ui_->date_setCheck->isChecked());
    ui_->timer_set->setEnabled(!byClock);
    // cbSchedul is hidden and holds the stored state, so at most one of the two buttons can be
    // pressed at a time.
    ui_->btnSchedulStart->setEnabled(!ui_->cbSchedul->isChecked());
    ui_->btnSchedulStop->setEnabled(ui_->cbSchedul->isChecked());
}

void TFormMain::btnSchedulStartClick() {
    if (ui_->cbVerSetting->currentIndex() < 0) return;
    // Checked before anything is ticked or written, so a refused YML input leaves the stored
    // schedule alone.
    if (InputKindOf(S(ui_->IFile->text())) == InputKind::Yml) {
        ShowWarning(Q(std::string(kYmlOnlyInteractiveMessage)));
        return;
    }
    // The tick comes before the write because WriteVariantSections reads the schedule from the
    // controls. If the write fails it is taken back, so the window does not show a schedule the
    // file does not have.
    ui_->cbSchedul->setChecked(true);
    ExportOpts();
    if (!WriteVariantSections(true, true, true)) {
        // Not stored: the schedule is not started.
        ui_->cbSchedul->setChecked(false);
        showschedul();
        return;
    }
    ScheduleStored();
}

void TFormMain::btnSchedulStopClick() {
    if (ui_->cbVerSetting->currentIndex() < 0) return;
    // The same order as for starting: clear the tick, write it, and set it again if the file could
    // not be written, since the stored schedule is then still on.
    ui_->cbSchedul->setChecked(false);
    if (!WriteVariantSections(false, false, true)) {
        ui_->cbSchedul->setChecked(true);
        showschedul();
        return;
    }
    ScheduleStored();
}

void TFormMain::ScheduleStored() {
    // The section is read back from the file, so the controls and the task list both rest on what
    // was really stored.
    ReadIniSection(settingsFile_, SectionsOfVariant(platform::Trim(loadedVariant_)).Schedule, settings_, *clock_);
    AfterReadINI(QStringLiteral("Schedule"));
    FillTaskList();
    showschedul();
}

void TFormMain::FillTaskList() {
    tasks_.Fill(ReadScheduledTasks(OpenSettingsFile(settingsFile_), *clock_));
    updatelist();
}

void TFormMain::updatelist() {
    // Rows are reused: the count is adjusted first, then each row is rewritten by its position. An
    // item taken out of the tree belongs to the caller, hence the delete.
    const std::vector<ScheduledTask>& items = tasks_.Items();
    while (ui_->TaskList->topLevelItemCount() > static_cast<int>(items.size())) delete ui_->TaskList->takeTopLevelItem(0);
    while (ui_->TaskList->topLevelItemCount() < static_cast<int>(items.size())) ui_->TaskList->addTopLevelItem(new QTreeWidgetItem);
    // Taken once, so that the captions in one pass count from the same moment.
    const platform::DateTime now = clock_->Now();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const ScheduledTask& t = items[i];
        QTreeWidgetItem* row = ui_->TaskList->topLevelItem(i);
        row->setText(0, Q(GetTaskCaption(t, now)));
        // The id and the state go along as data, so a row can be matched to its task without
        // reading the caption.
        row->setData(0, Qt::UserRole, t.id);
        row->setData(0, Qt::UserRole + 1, static_cast<int>(t.state));
        const QStyle::StandardPixmap picture = t.state == TaskState::Running    ? QStyle::SP_MediaPlay
                                               : t.state == TaskState::Finished ? QStyle::SP_DialogApplyButton
                                                                                : QStyle::SP_MediaPause;
        row->setIcon(0, style()->standardIcon(picture));
    }
}

void TFormMain::Timer1Timer() {
    // A message box shown inside a tick runs the window's events, and with
    // them the timer: that tick does nothing.
    if (inTick_) return;
    inTick_ = true;
    // Clears the flag on every way out, an exception included; a flag left set would stop all
    // later ticks.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inTick_};
    // Flips every half second, so the captions are redrawn on every other tick.
    tickFlag_ = !tickFlag_;
    tasks_.Walk(*clock_, [this](const ScheduledTask& t) { return StartScheduledTask(t); });
    // The captions count down once a second; a change of the list shows at once.
    if (tickFlag_ || ui_->TaskList->topLevelItemCount() != tasks_.Count()) updatelist();
}

// Called by the task list for a task that is to start. Deferred goes back without a change to the
// file or the list. A refused start gets no worker that could report its end, so the task is
// marked finished here, and it is still answered as Started. A task without MultiExec then has its
// schedule switched off, refused or not.
TaskListModel::StartAnswer TFormMain::StartScheduledTask(const ScheduledTask& task) {
    ScheduledStartInput input;
    input.settingsFile = settingsFile_;
    input.suffix = task.suffix;
    input.taskName = task.name;
    input.variantPosition = VariantPositionOf(task.suffix);
    // The hook chooser is copied into the lambda, so building the steps later does not reach into
    // the window.
    input.makeSteps = [choose = scheduledSteps_] {
        auto steps = std::make_shared<RunSteps>();
        if (choose) choose(steps->hooks);
        return steps;
    };
    const ScheduledStart started = scheduledRuns_->Start(task.id, input, [this](int id, bool ran) {
        // Runs on the worker's thread; the window outlives every worker.
        QMetaObject::invokeMethod(this, [this, id, ran] { TaskFinished(id, ran); }, Qt::QueuedConnection);
    });
    if (started == ScheduledStart::Deferred) return TaskListModel::StartAnswer::Deferred;
    if (started == ScheduledStart::Refused) tasks_.TaskFinished(task.id);

    if (!task.MultiExec) {
        // A single run: its schedule is stopped in the file now, so that the
        // start button of its variant is available again.
        const bool shown = platform::Trim(task.suffix) == platform::Trim(ShownSuffix());
        const std::string section = "Schedule_" + task.suffix;
        // For the shown variant the controls are written first, as the section is read back below
        // and unsaved edits would be lost. They still say the schedule is on, so SchedulStart has
        // to be written as false after them, not before.
        if (shown) WriteVariantSections(false, false, true);
        std::string error;
        if (!WriteIniValue(settingsFile_, section, "SchedulStart", false, &error))
            ShowMessage(QStringLiteral("Не удалось сохранить настройки:\n%1").arg(Q(error)));
        if (shown) {
            ReadIniSection(settingsFile_, section, settings_, *clock_);
            AfterReadINI(QStringLiteral("Schedule"));
            showschedul();
        }
    }
    updatelist();
    return TaskListModel::StartAnswer::Started;
}

void TFormMain::TaskFinished(int taskId, bool ran) {
    // Runs on the window's thread, brought there by the queued call in StartScheduledTask, so it
    // may touch the list and the widgets.
    if (tasks_.TaskFinished(taskId)) updatelist();
    // Settings its checks refused are in the log; nothing was made.
    if (!ran) return;
    const QString title = Q(std::string(kBalloonTitle));
    const QString text = Q(std::string(kBalloonText));
    dialogs_.Balloon(TrayIcon, title, text);
}

void TFormMain::BitBtn1Click() {
    const std::filesystem::path file = LogFile();
    std::error_code ec;
    // With no log file yet the button does nothing. The error_code form is used so that a path
    // that cannot be examined counts as no file instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return;
    const QString path = QString::fromStdString(file.string());
    if (!dialogs_.OpenLocal(path))
        ShowMessage(QStringLiteral("Не удалось открыть лог-файл %1: на рабочем столе не найдена программа для "
                                   "просмотра текстовых файлов.")
                        .arg(path));
}

}  // namespace kestrel
