#include "kestrel/ui/main_window.h"

#include "common/ui/about_window.h"
#include "common/ui/help_window.h"
#include "kestrel/core/error_text.h"
#include "kestrel/core/ftp_delivery.h"
#include "kestrel/core/product_pictures.h"
#include "kestrel/core/input_kind.h"
#include "kestrel/core/page_rules.h"
#include "kestrel/ui/icon.h"
#include "kestrel/ui/run_controller.h"
#include "kestrel/ui/yml_url_dialog.h"
#include "kestrel/core/stored_passwords.h"
#include "kestrel/core/settings_io.h"
#include "platform/profile_ini.h"
#include "platform/text.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QDateTime ToQt(const platform::DateTime& v) {
    return QDateTime(QDate(v.year, v.month, v.day), QTime(v.hour, v.minute, v.second, v.millisecond));
}

// A pair of radio buttons set from two stored ticks, as setting them one after
// the other would: the second tick wins when both are set, and both may be
// clear.
void SetPair(QButtonGroup* group, QRadioButton* first, QRadioButton* second, bool a, bool b) {
    group->setExclusive(false);
    first->setChecked(a && !b);
    second->setChecked(b);
    group->setExclusive(true);
}

QLineEdit* DigitsEdit(QWidget* parent, const char* name, int digits) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), e));
    return e;
}

QLineEdit* TextEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QLabel* Caption(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    return l;
}

QToolButton* BrowseButton(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QStringLiteral("..."));
    b->setToolTip(QStringLiteral("Обзор"));
    return b;
}

// An editable drop-down whose text can be anything the file held but whose
// typing is blocked: values come from the list only.
QComboBox* PickOnlyCombo(QWidget* parent, const char* name, const QStringList& items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->lineEdit()->setReadOnly(true);
    return c;
}

// Passwords are stored in Windows-1251: a character it lacks is refused as it
// is typed or pasted.
class CodePageValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return PasswordFitsCodePage(input.toStdString()) ? Acceptable : Invalid;
    }
};

QIcon ColourSwatch(std::uint32_t rgb) {
    QPixmap p(16, 12);
    p.fill(QColor::fromRgb(rgb));
    QPainter painter(&p);
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(p);
}

}  // namespace

AvailableSteps BuiltSteps() {
    AvailableSteps steps;
    steps.variants = true;
    steps.preview = true;
    steps.ftp = true;
    steps.yml = true;
    steps.scheduler = true;
    steps.pictures = true;
    return steps;
}

namespace {

// A control of a step that is not built yet: disabled, its hint says so.
void StepControl(QWidget* w, bool available, const QString& hint) {
    if (!w) return;
    if (!available) {
        w->setEnabled(false);
        w->setToolTip(hint);
    } else if (w->toolTip() == hint) {
        w->setToolTip(QString());
    }
}

const QString kVariantsHint = QStringLiteral("Работа с вариантами настроек появится в следующей версии программы");
const QString kPicturesHint = QStringLiteral("Обработка изображений появится в следующей версии программы");
const QString kFtpHint = QStringLiteral("Копирование на ftp и автозагрузка на сайт появятся в следующей версии программы");
const QString kPictureFolderHint =
    QStringLiteral("Обработка изображений появится в следующей версии программы: оставьте поле пустым");
const QString kYmlHint = QStringLiteral("Загрузка YML-файлов появится в следующей версии программы");
const QString kPreviewHint = QStringLiteral("Предварительный просмотр появится в следующей версии программы");
const QString kSchedulerHint = QStringLiteral("Выполнение по расписанию появится в следующей версии программы");

}  // namespace

TFormMain::TFormMain(std::filesystem::path dataFolder, std::filesystem::path settingsFile, QWidget* parent)
    : QWidget(parent), dataFolder_(std::move(dataFolder)), settingsFile_(std::move(settingsFile)) {
    runLog_ = std::make_shared<RunLog>(LogFile());
    runGuard_ = std::make_shared<VariantRunGuard>();
    scheduledRuns_ = std::make_unique<ScheduledRuns>(runLog_, runGuard_, *clock_);
    InitKestrelResources();
    setObjectName("FormMain");
    setWindowTitle(QString::fromUtf8(kMainWindowCaption));
    setWindowIcon(KestrelIcon());
    BuildWindow();
    BuildTray();
    ConnectHandlers();

    common::AboutProperties about;
    about.title = QStringLiteral("Kestrel Orvalis");
    about.picture = KestrelPixmap(64);
    about.linkColour = QPalette::Highlight;
    about.flatLink = true;
    about.toolWindow = true;
    about.centreOnParent = true;
    about.supportPage = QUrl(QStringLiteral("https://www.orvalis.ru/support/"));
    FormAbout = new common::TFormAbout(about, this);
    FormContent = new common::TFormContent({QStringLiteral(":/kestrel/CONTDOC"), false}, this);
    FormContent->setWindowFlag(Qt::Window);

    FormCreate();
    ApplyAvailableSteps(BuiltSteps());
    resize(960, 660);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Never larger than the screen's free area.
        const QSize room = screen->availableGeometry().size();
        resize(std::min(width(), room.width()), std::min(height(), room.height()));
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

TFormMain::~TFormMain() {
    // Workers stop at their next row and close their files before anything
    // they report to goes.
    scheduledRuns_->StopAndWait();
}

// ---- Building the window ----------------------------------------------------------

void TFormMain::BuildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(BuildHeader());

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->addWidget(BuildVariantBar());

    auto* middle = new QHBoxLayout;
    tvOption = new QTreeWidget(body);
    tvOption->setObjectName("tvOption");
    tvOption->setHeaderHidden(true);
    tvOption->setRootIsDecorated(false);
    tvOption->setFixedWidth(170);
    for (const char* node : {"Основные", "Пути к данным", "Параметры", "Изображения", "Автовыполнение"})
        tvOption->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(node)}));
    pcMain = new QStackedWidget(body);
    pcMain->setObjectName("pcMain");
    // Each page scrolls when the screen is too small for it, so the window
    // fits a 1024 x 768 screen whichever page is shown.
    for (QWidget* page : {BuildPageMain(), BuildPagePaths(), BuildPageParameters(), BuildPagePictures(),
                          BuildPageSchedule()}) {
        auto* scroll = new QScrollArea(pcMain);
        scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        pcMain->addWidget(scroll);
    }
    middle->addWidget(tvOption);
    middle->addWidget(pcMain, 1);
    bodyLayout->addLayout(middle, 1);
    layout->addWidget(body, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(BuildBottomBar());

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    Timer1->start();
}

QWidget* TFormMain::BuildHeader() {
    auto* panel = new QFrame(this);
    panel->setObjectName("HeaderPanel");
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Light));
    panel->setPalette(p);
    auto* picture = new QLabel(panel);
    picture->setObjectName("HeaderImage");
    picture->setPixmap(KestrelPixmap(48));
    auto* title = new QLabel(QStringLiteral("Мастер загрузки прайс-листов и изображений"), panel);
    title->setObjectName("HeaderTitle");
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    title->setFont(f);
    auto* hint = new QLabel(QStringLiteral("Укажите настройки для обработки данных"), panel);
    hint->setObjectName("HeaderHint");
    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(hint);
    auto* l = new QHBoxLayout(panel);
    l->addWidget(picture);
    l->addLayout(texts, 1);
    return panel;
}

QWidget* TFormMain::BuildVariantBar() {
    auto* bar = new QWidget(this);
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Caption(bar, QStringLiteral("Вариант настроек:")));
    cbVerSetting = new QComboBox(bar);
    cbVerSetting->setObjectName("cbVerSetting");
    cbVerSetting->setMinimumWidth(260);
    l->addWidget(cbVerSetting);
    auto tool = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        l->addWidget(b);
        return b;
    };
    btnAddSet = tool("btnAddSet", QStringLiteral("+"), QStringLiteral("Добавить вариант"));
    btnEditSet = tool("btnEditSet", QStringLiteral("✎"), QStringLiteral("Изменить наименование варианта"));
    btnDelSet = tool("btnDelSet", QStringLiteral("−"), QStringLiteral("Удалить вариант"));
    l->addStretch();
    return bar;
}

QWidget* TFormMain::BuildPageMain() {
    auto* page = new QWidget;
    page->setObjectName("ts1");
    auto* l = new QVBoxLayout(page);

    auto* update = new QGroupBox(QStringLiteral(" Обновление данных на сайте "), page);
    fNewTov = new QRadioButton(QStringLiteral("Создавать товары"), update);
    fNewTov->setObjectName("fNewTov");
    fUpdateTov = new QRadioButton(QStringLiteral("Обновлять товары"), update);
    fUpdateTov->setObjectName("fUpdateTov");
    tovGroup_ = new QButtonGroup(this);
    tovGroup_->addButton(fNewTov);
    tovGroup_->addButton(fUpdateTov);
    auto* ul = new QHBoxLayout(update);
    ul->addWidget(fNewTov);
    ul->addWidget(fUpdateTov);
    ul->addStretch();
    l->addWidget(update);

    auto* yml = new QGroupBox(QStringLiteral(" Яндекс.Маркет "), page);
    cbCreateCatelog = new QCheckBox(QStringLiteral("Создавать каталоги"), yml);
    cbCreateCatelog->setObjectName("cbCreateCatelog");
    cbSiteOrvalis = new QCheckBox(QStringLiteral("Данные загружаются с сайта Orvalis"), yml);
    cbSiteOrvalis->setObjectName("cbSiteOrvalis");
    auto* yl = new QHBoxLayout(yml);
    yl->addWidget(cbCreateCatelog);
    yl->addWidget(cbSiteOrvalis);
    yl->addStretch();
    l->addWidget(yml);

    auto* general = new QGroupBox(QStringLiteral(" Общие "), page);
    ChBoxPredv = new QCheckBox(
        QStringLiteral("выполнять предварительный просмотр данных (не рекомендуется для больших объемов данных)"),
        general);
    ChBoxPredv->setObjectName("ChBoxPredv");
    auto* gl = new QVBoxLayout(general);
    gl->addWidget(ChBoxPredv);
    l->addWidget(general);

    auto* ftp = new QGroupBox(QStringLiteral(" Поключение к FTP-серверу "), page);
    auto* fl = new QGridLayout(ftp);
    Label18 = Caption(ftp, QStringLiteral("Адрес сайта:"), "Label18");
    pSiteName = TextEdit(ftp, "pSiteName");
    Label15 = Caption(ftp, QStringLiteral("Адрес ftp:"), "Label15");
    pFtpAdress = TextEdit(ftp, "pFtpAdress");
    Label16 = Caption(ftp, QStringLiteral("Логин:"), "Label16");
    pFtpLogin = TextEdit(ftp, "pFtpLogin");
    Label17 = Caption(ftp, QStringLiteral("Пароль:"), "Label17");
    pFtpPassword = TextEdit(ftp, "pFtpPassword");
    pFtpPassword->setEchoMode(QLineEdit::Password);
    pFtpPassword->setValidator(new CodePageValidator(pFtpPassword));
    Label14 = Caption(ftp, QStringLiteral("Папка:"), "Label14");
    pFtpFolder = TextEdit(ftp, "pFtpFolder");
    pPassMode = new QCheckBox(QStringLiteral("Использовать пассивное подключение"), ftp);
    pPassMode->setObjectName("pPassMode");
    fl->addWidget(Label18, 0, 0);
    fl->addWidget(pSiteName, 0, 1, 1, 3);
    fl->addWidget(Label15, 1, 0);
    fl->addWidget(pFtpAdress, 1, 1, 1, 3);
    fl->addWidget(Label16, 2, 0);
    fl->addWidget(pFtpLogin, 2, 1);
    fl->addWidget(Label17, 2, 2);
    fl->addWidget(pFtpPassword, 2, 3);
    fl->addWidget(Label14, 3, 0);
    fl->addWidget(pFtpFolder, 3, 1);
    fl->addWidget(pPassMode, 3, 2, 1, 2);
    l->addWidget(ftp);

    auto* order = new QGroupBox(QStringLiteral(" Порядок загрузки данных "), page);
    rbImportOrder = new QRadioButton(QStringLiteral("Запись sql-файлов в локальный каталог"), order);
    rbImportOrder->setObjectName("rbImportOrder");
    rbImportOrderFtp = new QRadioButton(QStringLiteral("Копирование sql-файлов на ftp и автозагрузка на сайт"), order);
    rbImportOrderFtp->setObjectName("rbImportOrderFtp");
    orderGroup_ = new QButtonGroup(this);
    orderGroup_->addButton(rbImportOrder);
    orderGroup_->addButton(rbImportOrderFtp);
    auto* ol = new QVBoxLayout(order);
    ol->addWidget(rbImportOrder);
    ol->addWidget(rbImportOrderFtp);
    l->addWidget(order);
    l->addStretch();
    return page;
}

QWidget* TFormMain::BuildPagePaths() {
    auto* page = new QWidget;
    page->setObjectName("ts2");
    auto* l = new QVBoxLayout(page);

    auto* input = new QGroupBox(QStringLiteral(" Входные данные "), page);
    auto* il = new QGridLayout(input);
    PFolder = TextEdit(input, "PFolder");
    InputPFolder = BrowseButton(input, "InputPFolder");
    IFile = TextEdit(input, "IFile");
    InputIFile = BrowseButton(input, "InputIFile");
    inputMenu_ = new QMenu(this);
    inputMenu_->setObjectName("InputMenu");
    QAction* k1 = inputMenu_->addAction(QStringLiteral("Локальный файл"));
    k1->setObjectName("K1");
    QAction* n6 = inputMenu_->addAction(QStringLiteral("URL файла Яндекс.Маркет"));
    n6->setObjectName("N6");
    connect(k1, &QAction::triggered, this, &TFormMain::K1Click);
    connect(n6, &QAction::triggered, this, &TFormMain::N6Click);
    Label37 = Caption(input, QStringLiteral("Пароль:"), "Label37");
    PPassYML = TextEdit(input, "PPassYML");
    PPassYML->setEchoMode(QLineEdit::Password);
    PPassYML->setValidator(new CodePageValidator(PPassYML));
    auto* note = Caption(input,
        QStringLiteral("* В случае, если не указан путь к файлу с данными о товарах, но указан каталог с "
                       "изображениями - будет выполнена только обработка изображений в соответствии с "
                       "выполненными настройками"),
        "Label36");
    note->setWordWrap(true);
    il->addWidget(Caption(input, QStringLiteral("Каталог с изображениями:")), 0, 0, 1, 2);
    il->addWidget(PFolder, 1, 0);
    il->addWidget(InputPFolder, 1, 1);
    il->addWidget(Caption(input, QStringLiteral("Имя файла или URL для YML:")), 2, 0, 1, 2);
    il->addWidget(IFile, 3, 0);
    il->addWidget(InputIFile, 3, 1);
    auto* pass = new QHBoxLayout;
    pass->addWidget(Label37);
    pass->addWidget(PPassYML);
    pass->addStretch();
    il->addLayout(pass, 4, 0, 1, 2);
    il->addWidget(note, 5, 0, 1, 2);
    l->addWidget(input);

    auto* output = new QGroupBox(QStringLiteral(" Выходные данные "), page);
    auto* ol = new QGridLayout(output);
    Label7 = Caption(output, QStringLiteral("Каталог результирующих файлов:"), "Label7");
    OFolder = TextEdit(output, "OFolder");
    BtnOutFolder = BrowseButton(output, "BtnOutFolder");
    pClearOFolder = new QCheckBox(QStringLiteral("Очищать каталог перед выполнением обработки данных"), output);
    pClearOFolder->setObjectName("pClearOFolder");
    ol->addWidget(Label7, 0, 0, 1, 2);
    ol->addWidget(OFolder, 1, 0);
    ol->addWidget(BtnOutFolder, 1, 1);
    ol->addWidget(pClearOFolder, 2, 0, 1, 2);
    l->addWidget(output);
    l->addStretch();
    return page;
}

QWidget* TFormMain::BuildPageParameters() {
    auto* page = new QWidget;
    page->setObjectName("ts3");
    auto* l = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    left->addWidget(Caption(page, QStringLiteral("Таблица соответствий полей входного файла и реквизитов товаров на сайте:")));
    AGrid = new QTableWidget(ColumnMapSettings::kRows, ColumnMapSettings::kColumns, page);
    AGrid->setObjectName("AGrid");
    AGrid->setHorizontalHeaderLabels({Q(std::string(kColumnMapFieldCaption)), Q(std::string(kColumnMapColumnCaption))});
    AGrid->verticalHeader()->hide();
    AGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    AGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    AGrid->horizontalHeader()->setStretchLastSection(false);
    for (int r = 0; r < ColumnMapSettings::kRows; ++r) {
        auto* label = new QTableWidgetItem;
        label->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        AGrid->setItem(r, 0, label);
        AGrid->setItem(r, 1, new QTableWidgetItem);
    }
    HCbox = new QComboBox(AGrid->viewport());
    HCbox->setObjectName("HCbox");
    for (const std::string& label : FieldLabels()) HCbox->addItem(Q(label));
    HCbox->hide();
    HCbox->installEventFilter(this);
    AGrid->viewport()->installEventFilter(this);
    AGrid->verticalHeader()->setDefaultSectionSize(HCbox->sizeHint().height());
    left->addWidget(AGrid, 1);
    l->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    excelGroup_ = new QGroupBox(QStringLiteral("Excel-файл:"), page);
    excelGroup_->setObjectName("ExcelGroup");
    auto* el = new QFormLayout(excelGroup_);
    excelSheetLabel_ = Caption(excelGroup_, QStringLiteral("№ листа книги Excel:"));
    NomLista = DigitsEdit(excelGroup_, "NomLista", 9);
    el->addRow(excelSheetLabel_, NomLista);
    right->addWidget(excelGroup_);

    textGroup_ = new QGroupBox(QStringLiteral("Текстовый файл с разделителями:"), page);
    textGroup_->setObjectName("TextGroup");
    auto* tl = new QFormLayout(textGroup_);
    delimiterLabel_ = Caption(textGroup_, QStringLiteral("Разделитель текстового файла:"));
    CBoxRazd = new QComboBox(textGroup_);
    CBoxRazd->setObjectName("CBoxRazd");
    CBoxRazd->setEditable(true);
    CBoxRazd->setInsertPolicy(QComboBox::NoInsert);
    CBoxRazd->addItems({QStringLiteral(";"), QStringLiteral(",")});
    tl->addRow(delimiterLabel_, CBoxRazd);
    right->addWidget(textGroup_);

    auto* form = new QFormLayout;
    Label3 = Caption(page, QStringLiteral("№ первой строки файла:"), "Label3");
    NomFStroki = DigitsEdit(page, "NomFStroki", 9);
    Label4 = Caption(page, QStringLiteral("№ последней строки файла:"), "Label4");
    NomLStrori = DigitsEdit(page, "NomLStrori", 9);
    NumTov = DigitsEdit(page, "NumTov", 9);
    CBoxStat = PickOnlyCombo(page, "CBoxStat",
                             {QStringLiteral("игнорировать"), QStringLiteral("снимать с продаж"), QStringLiteral("под заказ")});
    CBoxVal = PickOnlyCombo(page, "CBoxVal",
                            {"RUR", "UAH", "BYR", "KZT", "USD", "EUR", "BRB", QStringLiteral("Игнорировать")});
    auto* idLabel = Caption(page, QStringLiteral("ID общего каталога:"));
    idLabel->setToolTip(QStringLiteral("Используется, если не установлено значение в таблице"));
    IDCat = DigitsEdit(page, "IDCat", 11);
    IDCat->setToolTip(QStringLiteral("Одно ID категории для всех товаров, если в файле нет подобного поля"));
    form->addRow(Label3, NomFStroki);
    form->addRow(Label4, NomLStrori);
    form->addRow(Caption(page, QStringLiteral("Количество товаров в файле:")), NumTov);
    form->addRow(Caption(page, QStringLiteral("Устанавливать статус товаров:")), CBoxStat);
    form->addRow(Caption(page, QStringLiteral("Валюта товаров:")), CBoxVal);
    form->addRow(idLabel, IDCat);
    right->addLayout(form);

    sGroupBox3 = new QGroupBox(page);
    sGroupBox3->setObjectName("sGroupBox3");
    auto* sl = new QFormLayout(sGroupBox3);
    StartIdYML = DigitsEdit(sGroupBox3, "StartIdYML", 9);
    chInpYmlFiles = new QCheckBox(QStringLiteral("Загружать sql-файлы в произвольном порядке"), sGroupBox3);
    chInpYmlFiles->setObjectName("chInpYmlFiles");
    sl->addRow(Caption(sGroupBox3, QStringLiteral("Установить стартовый ID:")), StartIdYML);
    sl->addRow(chInpYmlFiles);
    right->addWidget(sGroupBox3);
    right->addStretch();
    l->addLayout(right, 2);
    return page;
}

QWidget* TFormMain::BuildPagePictures() {
    auto* page = new QWidget;
    page->setObjectName("ts4");
    auto* l = new QVBoxLayout(page);

    auto* names = new QFormLayout;
    fNameFldPict = TextEdit(page, "fNameFldPict");
    fTmplNamePict = TextEdit(page, "fTmplNamePict");
    names->addRow(Caption(page, QStringLiteral("Наименование каталога для записи изображений:")), fNameFldPict);
    names->addRow(Caption(page, QStringLiteral("Шаблон поиска изображений по наименованию:")), fTmplNamePict);
    l->addLayout(names);

    auto* pictRow = new QHBoxLayout;
    fNewPict = new QRadioButton(QStringLiteral("добавить изображения"), page);
    fNewPict->setObjectName("fNewPict");
    fNewPict->setToolTip(QStringLiteral("Добавление в галерию новых изображений из папки"));
    fUpdPict = new QRadioButton(QStringLiteral("обновить изображения"), page);
    fUpdPict->setObjectName("fUpdPict");
    pictGroup_ = new QButtonGroup(this);
    pictGroup_->addButton(fNewPict);
    pictGroup_->addButton(fUpdPict);
    fChBoxConvPict = new QCheckBox(QStringLiteral("выполнять преобразование картинок"), page);
    fChBoxConvPict->setObjectName("fChBoxConvPict");
    pictRow->addWidget(fNewPict);
    pictRow->addWidget(fUpdPict);
    pictRow->addStretch();
    pictRow->addWidget(fChBoxConvPict);
    l->addLayout(pictRow);

    auto* frames = new QHBoxLayout;
    GroupBox7 = new QGroupBox(QStringLiteral(" Размеры изображений "), page);
    GroupBox7->setObjectName("GroupBox7");
    auto* sizes = new QFormLayout(GroupBox7);
    fWidthBigPict = DigitsEdit(GroupBox7, "fWidthBigPict", 9);
    fHeightBigPict = DigitsEdit(GroupBox7, "fHeightBigPict", 9);
    fWidthSmallPict = DigitsEdit(GroupBox7, "fWidthSmallPict", 9);
    fHeightSmallPict = DigitsEdit(GroupBox7, "fHeightSmallPict", 9);
    sizes->addRow(Caption(GroupBox7, QStringLiteral("Ширина большой картинки:")), fWidthBigPict);
    sizes->addRow(Caption(GroupBox7, QStringLiteral("Высота большой картинки:")), fHeightBigPict);
    sizes->addRow(Caption(GroupBox7, QStringLiteral("Ширина маленькой картинки:")), fWidthSmallPict);
    sizes->addRow(Caption(GroupBox7, QStringLiteral("Высота маленькой картинки:")), fHeightSmallPict);
    frames->addWidget(GroupBox7);

    GroupBox9 = new QGroupBox(QStringLiteral(" Размещение водяных знаков "), page);
    GroupBox9->setObjectName("GroupBox9");
    auto* place = new QVBoxLayout(GroupBox9);
    placementGroup_ = new QButtonGroup(this);
    const char* placeNames[5] = {"Левый нижний угол", "Левый верхний угол", "Правый нижний угол",
                                 "Правый верхний угол", "По центру"};
    for (int i = 0; i < 5; ++i) {
        placement_[i] = new QRadioButton(QString::fromUtf8(placeNames[i]), GroupBox9);
        placement_[i]->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        placementGroup_->addButton(placement_[i], i + 1);
        place->addWidget(placement_[i]);
    }
    frames->addWidget(GroupBox9);
    l->addLayout(frames);

    GroupBox8 = new QGroupBox(QStringLiteral(" Водяные знаки "), page);
    GroupBox8->setObjectName("GroupBox8");
    auto* mark = new QGridLayout(GroupBox8);
    fUseWaterMark = new QCheckBox(QStringLiteral(" использовать водяные знаки"), GroupBox8);
    fUseWaterMark->setObjectName("fUseWaterMark");
    fUseLogo = new QRadioButton(QStringLiteral(" файл логотип"), GroupBox8);
    fUseLogo->setObjectName("fUseLogo");
    fUseText = new QRadioButton(QStringLiteral(" текстовая надпись"), GroupBox8);
    fUseText->setObjectName("fUseText");
    markGroup_ = new QButtonGroup(this);
    markGroup_->addButton(fUseLogo);
    markGroup_->addButton(fUseText);
    fFileLogo = TextEdit(GroupBox8, "fFileLogo");
    BtnInputLogo = BrowseButton(GroupBox8, "BtnInputLogo");
    fTextLogo = TextEdit(GroupBox8, "fTextLogo");
    fFontName = new QComboBox(GroupBox8);
    fFontName->setObjectName("fFontName");
    fFontSize = new QSpinBox(GroupBox8);
    fFontSize->setObjectName("fFontSize");
    fFontSize->setRange(0, 9999);
    fFontColor = new QComboBox(GroupBox8);
    fFontColor->setObjectName("fFontColor");
    for (const NamedColour& c : StandardColours())
        fFontColor->addItem(ColourSwatch(c.rgb), Q(c.caption), QVariant::fromValue<uint>(c.rgb));
    fBold = new QCheckBox(QStringLiteral("Bold"), GroupBox8);
    fBold->setObjectName("fBold");
    fItalic = new QCheckBox(QStringLiteral("Italic"), GroupBox8);
    fItalic->setObjectName("fItalic");
    fTrans = new QSpinBox(GroupBox8);
    fTrans->setObjectName("fTrans");
    fTrans->setRange(0, 100);
    mark->addWidget(fUseWaterMark, 0, 0, 1, 4);
    mark->addWidget(fUseLogo, 1, 0);
    mark->addWidget(fFileLogo, 1, 1, 1, 2);
    mark->addWidget(BtnInputLogo, 1, 3);
    mark->addWidget(fUseText, 2, 0);
    mark->addWidget(fTextLogo, 2, 1, 1, 3);
    mark->addWidget(Caption(GroupBox8, QStringLiteral("Название шрифта:")), 3, 0);
    mark->addWidget(fFontName, 3, 1);
    mark->addWidget(Caption(GroupBox8, QStringLiteral("Размер:")), 3, 2);
    mark->addWidget(fFontSize, 3, 3);
    mark->addWidget(Caption(GroupBox8, QStringLiteral("Цвет:")), 4, 0);
    mark->addWidget(fFontColor, 4, 1);
    mark->addWidget(Caption(GroupBox8, QStringLiteral("Прозрачность:")), 4, 2);
    mark->addWidget(fTrans, 4, 3);
    auto* style = new QHBoxLayout;
    style->addWidget(fBold);
    style->addWidget(fItalic);
    style->addStretch();
    mark->addLayout(style, 5, 1, 1, 3);
    l->addWidget(GroupBox8);

    auto* yml = new QGroupBox(QStringLiteral(" Яндекс.Маркет "), page);
    auto* yl = new QGridLayout(yml);
    fPictPrefSmall = TextEdit(yml, "fPictPrefSmall");
    fPictPrefBig = TextEdit(yml, "fPictPrefBig");
    yl->addWidget(Caption(yml, QStringLiteral("Разделять изображения по наличию постфикса в наименовании:")), 0, 0, 1, 4);
    yl->addWidget(Caption(yml, QStringLiteral("Маленькая:")), 1, 0);
    yl->addWidget(fPictPrefSmall, 1, 1);
    yl->addWidget(Caption(yml, QStringLiteral("Большая:")), 1, 2);
    yl->addWidget(fPictPrefBig, 1, 3);
    l->addWidget(yml);
    l->addStretch();
    return page;
}

QWidget* TFormMain::BuildPageSchedule() {
    auto* page = new QWidget;
    page->setObjectName("ts5");
    auto* l = new QVBoxLayout(page);

    cbSchedul = new QCheckBox(page);
    cbSchedul->setObjectName("cbSchedul");
    cbSchedul->hide();

    auto* grid = new QGridLayout;
    cond_time = new QRadioButton(QStringLiteral("По часам"), page);
    cond_time->setObjectName("cond_time");
    cond_timer = new QRadioButton(QStringLiteral("По таймеру"), page);
    cond_timer->setObjectName("cond_timer");
    condGroup_ = new QButtonGroup(this);
    condGroup_->addButton(cond_time);
    condGroup_->addButton(cond_timer);
    time_set = new QDateTimeEdit(page);
    time_set->setObjectName("time_set");
    time_set->setDisplayFormat(QStringLiteral("H:mm:ss"));
    timer_set = new QDateTimeEdit(page);
    timer_set->setObjectName("timer_set");
    timer_set->setDisplayFormat(QStringLiteral("H:mm:ss"));
    date_setCheck = new QCheckBox(QStringLiteral("Выполнить только:"), page);
    date_setCheck->setObjectName("date_setCheck");
    date_set = new QDateEdit(page);
    date_set->setObjectName("date_set");
    date_set->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date_set->setCalendarPopup(true);
    grid->addWidget(cond_time, 0, 0);
    grid->addWidget(time_set, 0, 1);
    grid->addWidget(date_setCheck, 1, 0);
    grid->addWidget(date_set, 1, 1);
    grid->addWidget(cond_timer, 2, 0);
    grid->addWidget(timer_set, 2, 1);
    grid->setColumnStretch(2, 1);
    l->addLayout(grid);

    auto* daysBox = new QGroupBox(QStringLiteral("Выполнять по определенным дням:"), page);
    auto* dl = new QHBoxLayout(daysBox);
    const char* dayNames[7] = {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"};
    for (int i = 0; i < 7; ++i) {
        days_[i] = new QCheckBox(QString::fromUtf8(dayNames[i]), daysBox);
        days_[i]->setObjectName(QStringLiteral("d%1").arg(i + 1));
        dl->addWidget(days_[i]);
    }
    l->addWidget(daysBox);
    daysBox_ = daysBox;

    MultiExec = new QCheckBox(QStringLiteral("Многократное выполнение"), page);
    MultiExec->setObjectName("MultiExec");
    l->addWidget(MultiExec);

    auto* buttons = new QHBoxLayout;
    btnSchedulStart = new QPushButton(QStringLiteral("Запустить выполнение по расписанию"), page);
    btnSchedulStart->setObjectName("btnSchedulStart");
    btnSchedulStop = new QPushButton(QStringLiteral("Остановить выполнение по расписанию"), page);
    btnSchedulStop->setObjectName("btnSchedulStop");
    BitBtn1 = new QToolButton(page);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setText(QStringLiteral("Лог"));
    BitBtn1->setToolTip(QStringLiteral("Открыть лог-файл"));
    buttons->addWidget(btnSchedulStart);
    buttons->addWidget(btnSchedulStop);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    l->addLayout(buttons);

    TaskList = new QTreeWidget(page);
    TaskList->setObjectName("TaskList");
    TaskList->setHeaderHidden(true);
    TaskList->setRootIsDecorated(false);
    TaskList->setColumnCount(1);
    l->addWidget(TaskList, 1);
    return page;
}

QWidget* TFormMain::BuildBottomBar() {
    auto* bar = new QWidget(this);
    auto* l = new QHBoxLayout(bar);
    Image1 = new QToolButton(bar);
    Image1->setObjectName("Image1");
    Image1->setText(QStringLiteral("?"));
    Image1->setToolTip(QStringLiteral("Справка"));
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName("HelpMenu");
    QAction* n1 = helpMenu_->addAction(QStringLiteral("Содержание"));
    n1->setObjectName("N1");
    helpMenu_->addSeparator();
    QAction* n3 = helpMenu_->addAction(QStringLiteral("О программе"));
    n3->setObjectName("N3");
    connect(n1, &QAction::triggered, this, &TFormMain::N1Click);
    connect(n3, &QAction::triggered, this, &TFormMain::N3Click);
    lInfo = new QLabel(bar);
    lInfo->setObjectName("lInfo");
    PBar = new QProgressBar(bar);
    PBar->setObjectName("PBar");
    PBar->setRange(0, 100);
    PBar->hide();
    BtnExec = new QPushButton(QStringLiteral("Выполнить"), bar);
    BtnExec->setObjectName("BtnExec");
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), bar);
    BtnClose->setObjectName("BtnClose");
    l->addWidget(Image1);
    l->addWidget(lInfo, 1);
    l->addWidget(PBar, 1);
    l->addWidget(BtnExec);
    l->addWidget(BtnClose);
    return bar;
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
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    TrayIcon = new QSystemTrayIcon(KestrelIcon(), this);
    TrayIcon->setObjectName("TrayIcon");
    TrayIcon->setToolTip(QStringLiteral("Kestrel Orvalis"));
    TrayIcon->setContextMenu(trayMenu_);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) J1Click();
    });
    TrayIcon->show();
}

void TFormMain::ConnectHandlers() {
    ConnectVariantCommands();
    connect(tvOption, &QTreeWidget::currentItemChanged, this, &TFormMain::OnOptionNodeChanged);
    connect(IFile, &QLineEdit::textChanged, this, [this] { CheckInputFile(); });
    connect(cbSiteOrvalis, &QCheckBox::toggled, this, [this] { cbSiteOrvalisClick(); });
    connect(fNewTov, &QRadioButton::toggled, this, [this] { fNewTovClick(); });
    connect(fUpdateTov, &QRadioButton::toggled, this, [this] { fNewTovClick(); });
    connect(rbImportOrder, &QRadioButton::toggled, this, [this] { showopt(); });
    connect(rbImportOrderFtp, &QRadioButton::toggled, this, [this] { showopt(); });
    connect(fChBoxConvPict, &QCheckBox::toggled, this, [this] { fChBoxConvPictClick(); });
    connect(fUseWaterMark, &QCheckBox::toggled, this, [this] {
        UpdateWatermarkControls();
        UpdateWatermarkTextControls();
    });
    connect(fUseLogo, &QRadioButton::toggled, this, [this] { UpdateWatermarkTextControls(); });
    connect(fUseText, &QRadioButton::toggled, this, [this] { UpdateWatermarkTextControls(); });
    connect(InputIFile, &QToolButton::clicked, this, [this] {
        inputMenu_->popup(InputIFile->mapToGlobal(QPoint(0, InputIFile->height())));
    });
    connect(Image1, &QToolButton::clicked, this, [this] {
        helpMenu_->popup(Image1->mapToGlobal(QPoint(0, 0)) - QPoint(0, helpMenu_->sizeHint().height()));
    });
    connect(InputPFolder, &QToolButton::clicked, this, &TFormMain::InputPFolderClick);
    connect(BtnOutFolder, &QToolButton::clicked, this, &TFormMain::BtnOutFolderClick);
    connect(BtnInputLogo, &QToolButton::clicked, this, &TFormMain::BtnInputLogoClick);
    connect(AGrid, &QTableWidget::cellClicked, this, [this](int row, int column) { AGridSelectCell(row + 1, column); });
    connect(AGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) {
                if (row >= 0 && column >= 0) AGridSelectCell(row + 1, column);
            });
    connect(HCbox, &QComboBox::activated, this, &TFormMain::HCboxChange);
    connect(fFontColor, &QComboBox::activated, this, [this] { fontColourPicked_ = true; });
    for (QLineEdit* password : {pFtpPassword, PPassYML})
        connect(password, &QLineEdit::inputRejected, this,
                [this] { ShowMessage(QString::fromUtf8(kPasswordCodePageMessage.data(),
                                                       static_cast<qsizetype>(kPasswordCodePageMessage.size()))); });
    connect(BtnExec, &QPushButton::clicked, this, &TFormMain::BtnExecClick);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(btnSchedulStart, &QPushButton::clicked, this, &TFormMain::btnSchedulStartClick);
    connect(btnSchedulStop, &QPushButton::clicked, this, &TFormMain::btnSchedulStopClick);
    connect(BitBtn1, &QToolButton::clicked, this, &TFormMain::BitBtn1Click);
    connect(cond_time, &QRadioButton::toggled, this, [this] { showschedul(); });
    connect(cond_timer, &QRadioButton::toggled, this, [this] { showschedul(); });
    connect(date_setCheck, &QCheckBox::toggled, this, [this] { showschedul(); });
    connect(BtnClose, &QPushButton::clicked, this, &TFormMain::BtnCloseClick);
}

// ---- Start-up and close ---------------------------------------------------------------

void TFormMain::FormCreate() {
    currentVariantIndex_ = 0;
    FillFontList();
    settings_ = DefaultSettings();

    const platform::ProfileIni ini = OpenSettingsFile(settingsFile_);
    for (const std::string& name : ReadVariantList(ini)) cbVerSetting->addItem(Q(name));
    if (cbVerSetting->count() > 0) cbVerSetting->setCurrentIndex(0);
    if (cbVerSetting->currentIndex() >= 0) {
        VariantSections sections = SectionsOfVariant(platform::Trim(SelectedVariantName()));
        ReadIniSection(ini, sections.Common, settings_);
        ReadIniSection(ini, sections.Resample, settings_);
        ReadIniSection(ini, sections.Schedule, settings_);
    }
    AfterReadINI(QStringLiteral("Common"));
    AfterReadINI(QStringLiteral("Resample"));
    AfterReadINI(QStringLiteral("Schedule"));

    if (cbVerSetting->count() > 0 && cbVerSetting->currentIndex() < 0) cbVerSetting->setCurrentIndex(0);
    btnDelSet->setEnabled(cbVerSetting->count() > 1);
    // Until switching variants is built, this one variant is what the window
    // shows and writes back, whatever the list's selection says.
    loadedVariant_ = SelectedVariantName();
    tvOption->setCurrentItem(tvOption->topLevelItem(0));
}

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TFormMain::FormShow() {
    showopt();
    AutoSizeGridColumns();
    BtnExec->setFocus();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AutoSizeGridColumns();
}

void TFormMain::closeEvent(QCloseEvent* event) {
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
    if (cbVerSetting->count() > 0) {
        if (currentOptionPage_ == 3) ExportOpts();
        WriteVariantSections(true, true, true);
    }
    Timer1->stop();
    // Scheduled runs stop at their next row, write their end lines and close
    // their files; the program ends after them.
    scheduledRuns_->StopAndWait();
}

void TFormMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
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
    ++raiseRequests_;
    // A window hidden in the notification area stays there; a visible one is
    // restored and comes forward.
    if (!isVisible()) return;
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

std::string TFormMain::SelectedVariantName() const {
    return cbVerSetting->currentIndex() >= 0 ? S(cbVerSetting->currentText()) : std::string();
}

bool TFormMain::WriteVariantSections(bool common, bool resample, bool schedule) {
    if (cbVerSetting->count() == 0 || loadedVariant_.empty()) return true;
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
        lastWriteError_ = QString::fromStdString(ErrorText(e));
        ShowMessage(QStringLiteral("Не удалось сохранить настройки:\n%1").arg(lastWriteError_));
        return false;
    }
}

void TFormMain::ShowMessage(const QString& text) {
    if (messageSink_) {
        messageSink_(text);
        return;
    }
    QMessageBox::information(this, QString::fromUtf8(kApplicationTitle), text);
}

void TFormMain::ShowWarning(const QString& text) {
    if (messageSink_) {
        messageSink_(text);
        return;
    }
    QMessageBox::warning(this, QString::fromUtf8(kApplicationTitle), text);
}

// ---- Settings and controls -----------------------------------------------------------

KestrelSettings TFormMain::ValuesFromControls() const {
    KestrelSettings v = settings_;
    v.Variant = loadedVariant_;
    v.InputFile = S(IFile->text());
    v.PictureFolder = S(PFolder->text());
    v.OutFolder = S(OFolder->text());
    v.NomLista = S(NomLista->text());
    v.NomFirstStr = S(NomFStroki->text());
    v.NomLastStr = S(NomLStrori->text());
    v.Delimiter = S(CBoxRazd->currentText());
    v.StatusSklad = S(CBoxStat->currentText());
    v.Valuta = S(CBoxVal->currentText());
    v.NumTov = S(NumTov->text());
    v.IDCategory = S(IDCat->text());
    v.NamePictFolder = S(fNameFldPict->text());
    v.TmplNamePict = S(fTmplNamePict->text());
    v.ReadBefore = ChBoxPredv->isChecked();
    v.ConvertPicture = fChBoxConvPict->isChecked();
    v.CreateTov = fNewTov->isChecked();
    v.UpdateTov = fUpdateTov->isChecked();
    v.ImportOrder = rbImportOrder->isChecked();
    v.PassMode = pPassMode->isChecked();
    v.ClearOutFolder = pClearOFolder->isChecked();
    v.FtpAdress = S(pFtpAdress->text());
    v.Site = S(pSiteName->text());
    v.FtpLogin = S(pFtpLogin->text());
    v.FtpPassword = S(pFtpPassword->text());
    v.FtpFolder = S(pFtpFolder->text());
    v.SiteOrvalis = cbSiteOrvalis->isChecked();
    v.CreateCatelogs = cbCreateCatelog->isChecked();
    v.PictPrefSmall = S(fPictPrefSmall->text());
    v.PictPrefBig = S(fPictPrefBig->text());
    v.PassYML = S(PPassYML->text());
    v.StartIdYML = S(StartIdYML->text());
    v.SortYMLFiles = chInpYmlFiles->isChecked();
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
        for (int c = 0; c < ColumnMapSettings::kColumns; ++c)
            v.ColumnMapSettings.SetCell(c, r, S(AGrid->item(r - 1, c)->text()));

    v.SchedulStart = cbSchedul->isChecked();
    v.UseTime = cond_time->isChecked();
    v.UseTimer = cond_timer->isChecked();
    bool* days[7] = {&v.D1, &v.D2, &v.D3, &v.D4, &v.D5, &v.D6, &v.D7};
    for (int i = 0; i < 7; ++i) *days[i] = days_[i]->isChecked();
    v.MultiExec = MultiExec->isChecked();
    v.DateSetChecked = date_setCheck->isChecked();
    // What the pickers show replaces only the parts they show.
    auto withTime = [](platform::DateTime hidden, QTime t) {
        if (t.hour() != hidden.hour || t.minute() != hidden.minute || t.second() != hidden.second) {
            hidden.hour = t.hour();
            hidden.minute = t.minute();
            hidden.second = t.second();
            hidden.millisecond = 0;
        }
        return hidden;
    };
    v.TimeSet = withTime(timeSetHidden_, time_set->time());
    v.TimerSet = withTime(timerSetHidden_, timer_set->time());
    platform::DateTime date = dateSetHidden_;
    QDate d = date_set->date();
    date.year = d.year();
    date.month = d.month();
    date.day = d.day();
    v.DateSet = date;
    return v;
}

void TFormMain::AfterReadINI(const QString& sectionKind) {
    const QString kind = sectionKind.toLower();
    if (kind.left(6) == QStringLiteral("common")) {
        const KestrelSettings& s = settings_;
        IFile->setText(Q(s.InputFile));
        PFolder->setText(Q(s.PictureFolder));
        OFolder->setText(Q(s.OutFolder));
        NomLista->setText(Q(s.NomLista));
        NomFStroki->setText(Q(s.NomFirstStr));
        NomLStrori->setText(Q(s.NomLastStr));
        CBoxRazd->setEditText(Q(s.Delimiter));
        CBoxStat->setEditText(Q(s.StatusSklad));
        CBoxVal->setEditText(Q(s.Valuta));
        NumTov->setText(Q(s.NumTov));
        IDCat->setText(Q(s.IDCategory));
        fNameFldPict->setText(Q(s.NamePictFolder));
        fTmplNamePict->setText(Q(s.TmplNamePict));
        ChBoxPredv->setChecked(s.ReadBefore);
        fChBoxConvPict->setChecked(s.ConvertPicture);
        SetPair(tovGroup_, fNewTov, fUpdateTov, s.CreateTov, s.UpdateTov);
        SetPair(orderGroup_, rbImportOrderFtp, rbImportOrder, !s.ImportOrder, s.ImportOrder);
        pSiteName->setText(Q(s.Site));
        pFtpAdress->setText(Q(s.FtpAdress));
        pFtpLogin->setText(Q(s.FtpLogin));
        pFtpPassword->setText(Q(s.FtpPassword));
        pPassMode->setChecked(s.PassMode);
        pFtpFolder->setText(Q(s.FtpFolder));
        pClearOFolder->setChecked(s.ClearOutFolder);
        cbSiteOrvalis->setChecked(s.SiteOrvalis);
        cbCreateCatelog->setChecked(s.CreateCatelogs);
        fPictPrefSmall->setText(Q(s.PictPrefSmall));
        fPictPrefBig->setText(Q(s.PictPrefBig));
        PPassYML->setText(Q(s.PassYML));
        StartIdYML->setText(Q(s.StartIdYML));
        chInpYmlFiles->setChecked(s.SortYMLFiles);
        if (cbVerSetting->count() == 0) cbVerSetting->addItem(Q(s.Variant));
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
            for (int c = 0; c < ColumnMapSettings::kColumns; ++c)
                AGrid->item(r - 1, c)->setText(Q(s.ColumnMapSettings.Cell(c, r)));
        fNewTovClick();
        showopt();
        CheckInputFile();
        fChBoxConvPictClick();
    } else if (kind.left(8) == QStringLiteral("resample")) {
        if (settings_.Placement.empty()) settings_.Placement = "3";
        if (settings_.TextFontColor.empty()) settings_.TextFontColor = "clBlack";
        ResampleToControls();
    } else if (kind.left(8) == QStringLiteral("schedule")) {
        const KestrelSettings& s = settings_;
        cbSchedul->setChecked(s.SchedulStart);
        SetPair(condGroup_, cond_time, cond_timer, s.UseTime, s.UseTimer);
        MultiExec->setChecked(s.MultiExec);
        const bool days[7] = {s.D1, s.D2, s.D3, s.D4, s.D5, s.D6, s.D7};
        for (int i = 0; i < 7; ++i) days_[i]->setChecked(days[i]);
        timeSetHidden_ = s.TimeSet;
        timerSetHidden_ = s.TimerSet;
        dateSetHidden_ = s.DateSet;
        time_set->setDateTime(ToQt(s.TimeSet));
        timer_set->setDateTime(ToQt(s.TimerSet));
        date_set->setDate(QDate(s.DateSet.year, s.DateSet.month, s.DateSet.day));
        date_setCheck->setChecked(s.DateSetChecked);
    }
}

void TFormMain::ImportOpts() {
    const KestrelSettings& s = settings_;
    fChBoxConvPict->setChecked(s.ConvertPicture);
    fNameFldPict->setText(Q(s.NamePictFolder));
    fTmplNamePict->setText(Q(s.TmplNamePict));
    ResampleToControls();
}

void TFormMain::ResampleToControls() {
    const KestrelSettings& s = settings_;
    fontColourPicked_ = false;
    fWidthBigPict->setText(Q(s.WidthBigPict));
    fHeightBigPict->setText(Q(s.HeightBigPict));
    fWidthSmallPict->setText(Q(s.WidthSmallPict));
    fHeightSmallPict->setText(Q(s.HeightSmallPict));
    fUseWaterMark->setChecked(s.UseWaterMark);
    SetPair(markGroup_, fUseLogo, fUseText, s.UseLogo, s.UseText);
    fFileLogo->setText(Q(s.FileLogo));
    fTextLogo->setText(Q(s.TextLogo));
    // A font that is not installed stays in the list, so that saving keeps it.
    int font = fFontName->findText(Q(s.TextFontIndex), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (font < 0 && !s.TextFontIndex.empty()) {
        fFontName->addItem(Q(s.TextFontIndex));
        font = fFontName->count() - 1;
    }
    fFontName->setCurrentIndex(font);
    fFontSize->setValue(QString::fromStdString(s.TextFontSize).trimmed().toInt());
    std::uint32_t rgb = ColourFromText(s.TextFontColor).value_or(0);
    int colour = fFontColor->findData(QVariant::fromValue<uint>(rgb));
    if (colour < 0) {
        fFontColor->addItem(ColourSwatch(rgb), Q(ColourToText(rgb)), QVariant::fromValue<uint>(rgb));
        colour = fFontColor->count() - 1;
    }
    fFontColor->setCurrentIndex(colour);
    fBold->setChecked(s.TextFontBold);
    fItalic->setChecked(s.TextFontItalic);
    fTrans->setValue(QString::fromStdString(s.Transparent).trimmed().toInt());
    if (s.NewPicture)
        fNewPict->setChecked(true);
    else
        fUpdPict->setChecked(true);
    if (std::optional<int> button = PlacementButton(s.Placement)) placement_[*button - 1]->setChecked(true);
    // The conversion box decides the whole page, the watermark rules included.
    fChBoxConvPictClick();
}

void TFormMain::ExportOpts() {
    KestrelSettings& s = settings_;
    s.ConvertPicture = fChBoxConvPict->isChecked();
    s.NamePictFolder = S(fNameFldPict->text());
    s.TmplNamePict = S(fTmplNamePict->text());
    s.WidthBigPict = S(fWidthBigPict->text());
    s.HeightBigPict = S(fHeightBigPict->text());
    s.WidthSmallPict = S(fWidthSmallPict->text());
    s.HeightSmallPict = S(fHeightSmallPict->text());
    s.UseWaterMark = fUseWaterMark->isChecked();
    s.UseLogo = fUseLogo->isChecked();
    s.UseText = fUseText->isChecked();
    s.FileLogo = S(fFileLogo->text());
    s.TextLogo = S(fTextLogo->text());
    s.TextFontIndex = S(fFontName->currentText());
    s.TextFontSize = S(fFontSize->text());
    if (fFontColor->currentIndex() >= 0 && fontColourPicked_) {
        // The stored text stays when it names the chosen colour ("$00FF0000"
        // is not rewritten as "clBlue"), and while nobody picked a colour
        // (a text this program cannot read, such as "clBtnFace", included).
        const std::uint32_t rgb = fFontColor->currentData().toUInt();
        if (ColourFromText(s.TextFontColor) != rgb) s.TextFontColor = ColourToText(rgb);
    }
    s.TextFontBold = fBold->isChecked();
    s.TextFontItalic = fItalic->isChecked();
    s.Transparent = S(fTrans->text());
    s.NewPicture = fNewPict->isChecked();
    for (int i = 0; i < 5; ++i)
        if (placement_[i]->isChecked()) {
            s.Placement = std::to_string(i + 1);
            break;
        }
}

void TFormMain::FillFontList() {
    fFontName->clear();
    fFontName->addItems(QFontDatabase::families());
}

// ---- Steps not built yet ------------------------------------------------------------------

void TFormMain::ApplyAvailableSteps(const AvailableSteps& steps) {
    steps_ = steps;
    const QString hints[] = {QStringLiteral("Добавить вариант"), QStringLiteral("Изменить наименование варианта"),
                             QStringLiteral("Удалить вариант")};
    QToolButton* variantButtons[] = {btnAddSet, btnEditSet, btnDelSet};
    for (int i = 0; i < 3; ++i) {
        variantButtons[i]->setToolTip(steps.variants ? hints[i] : kVariantsHint);
        variantButtons[i]->setEnabled(steps.variants);
    }
    if (steps.variants) btnDelSet->setEnabled(cbVerSetting->count() > 1);
    cbVerSetting->setEnabled(steps.variants);
    StepControl(cbVerSetting, steps.variants, kVariantsHint);

    ChBoxPredv->setEnabled(steps.preview);
    StepControl(ChBoxPredv, steps.preview, kPreviewHint);

    rbImportOrderFtp->setEnabled(steps.ftp);
    StepControl(rbImportOrderFtp, steps.ftp, kFtpHint);

    if (QAction* n6 = inputMenu_->findChild<QAction*>(QStringLiteral("N6"))) {
        n6->setEnabled(steps.yml);
        n6->setToolTip(steps.yml ? QString() : kYmlHint);
    }
    inputMenu_->setToolTipsVisible(true);

    for (QWidget* w : std::initializer_list<QWidget*>{fChBoxConvPict, fNameFldPict, fTmplNamePict, fNewPict, fUpdPict,
                                                      fPictPrefSmall, fPictPrefBig}) {
        w->setEnabled(steps.pictures);
        StepControl(w, steps.pictures, kPicturesHint);
    }

    BitBtn1->setEnabled(steps.scheduler);
    btnSchedulStart->setToolTip(steps.scheduler ? QString() : kSchedulerHint);
    btnSchedulStop->setToolTip(steps.scheduler ? QString() : kSchedulerHint);
    BitBtn1->setToolTip(steps.scheduler ? QStringLiteral("Открыть лог-файл") : kSchedulerHint);
    // The scheduler's timer has nothing to do until scheduled runs exist.
    if (steps.scheduler) {
        FillTaskList();
        Timer1->start();
    } else {
        Timer1->stop();
    }
    showschedul();

    // The rules of the pages, now with the steps in mind.
    showopt();
    CheckInputFile();
    fChBoxConvPictClick();
}

// ---- Page rules ---------------------------------------------------------------------------

void TFormMain::CheckInputFile() {
    InputPageState s = kestrel::CheckInputFile(S(IFile->text()), cbSiteOrvalis->isChecked(),
                                               rbImportOrderFtp->isChecked());
    excelGroup_->setEnabled(s.excelEnabled);
    excelSheetLabel_->setEnabled(s.excelEnabled);
    NomLista->setEnabled(s.excelEnabled);
    textGroup_->setEnabled(s.textEnabled);
    delimiterLabel_->setEnabled(s.textEnabled);
    CBoxRazd->setEnabled(s.textEnabled);
    for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(NomFStroki),
                       static_cast<QWidget*>(Label4), static_cast<QWidget*>(NomLStrori)})
        w->setEnabled(s.positionsEnabled);
    Label3->setText(Q(s.firstPositionCaption));
    Label4->setText(Q(s.lastPositionCaption));
    AGrid->setEnabled(s.gridEnabled);
    if (!s.gridEnabled) HCbox->hide();
    // The picture folder stays editable, so that a folder stored earlier can
    // be cleared; its hint says that pictures are not made yet.
    PFolder->setEnabled(s.pictureFolderEnabled);
    InputPFolder->setEnabled(s.pictureFolderEnabled && steps_.pictures);
    PFolder->setToolTip(steps_.pictures ? QString() : kPictureFolderHint);
    StepControl(InputPFolder, steps_.pictures, kPicturesHint);
    cbSiteOrvalis->setEnabled(s.ymlSourceEnabled && steps_.yml);
    cbCreateCatelog->setEnabled(s.ymlSourceEnabled && steps_.yml);
    Label37->setVisible(s.ymlPasswordVisible);
    PPassYML->setVisible(s.ymlPasswordVisible);
    sGroupBox3->setVisible(s.ymlGroupVisible);
    chInpYmlFiles->setEnabled(s.sortYmlFilesEnabled);
}

void TFormMain::cbSiteOrvalisClick() {
    bool visible = YmlPasswordVisible(S(IFile->text()), cbSiteOrvalis->isChecked());
    Label37->setVisible(visible);
    PPassYML->setVisible(visible);
}

void TFormMain::fNewTovClick() {
    cbCreateCatelog->setText(fNewTov->isChecked() ? QStringLiteral("Создавать каталоги")
                                                  : QStringLiteral("Обновлять каталоги"));
}

void TFormMain::showopt() {
    DeliveryState s = DeliveryRules(rbImportOrder->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{Label7, OFolder, pClearOFolder, BtnOutFolder})
        w->setEnabled(s.localEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{Label15, pFtpAdress, Label16, pFtpLogin, Label17, pFtpPassword,
                                                      Label14, pFtpFolder, Label18, pSiteName, pPassMode, chInpYmlFiles})
        w->setEnabled(s.ftpEnabled && steps_.ftp);
}

void TFormMain::fChBoxConvPictClick() {
    const bool on = fChBoxConvPict->isChecked() && steps_.pictures;
    for (QGroupBox* frame : {GroupBox7, GroupBox8, GroupBox9}) {
        frame->setEnabled(on);
        for (QWidget* child : frame->findChildren<QWidget*>()) child->setEnabled(on);
    }
    if (on) {
        UpdateWatermarkControls();
        UpdateWatermarkTextControls();
    }
}

void TFormMain::UpdateWatermarkControls() {
    PicturePageState s = PictureRules(true, fUseWaterMark->isChecked(), fUseLogo->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{fUseLogo, fUseText, fTrans}) w->setEnabled(s.kindEnabled);
    for (QRadioButton* b : placement_) b->setEnabled(s.placementButtonsEnabled);
}

void TFormMain::UpdateWatermarkTextControls() {
    PicturePageState s = PictureRules(true, fUseWaterMark->isChecked(), fUseLogo->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{BtnInputLogo, fFileLogo}) w->setEnabled(s.logoEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{fTextLogo, fFontName, fFontSize, fFontColor, fBold, fItalic, fTrans})
        w->setEnabled(s.textEnabled);
}

// ---- Option tree ------------------------------------------------------------------------

void TFormMain::SelectOptionPage(int index) {
    if (QTreeWidgetItem* item = tvOption->topLevelItem(index)) tvOption->setCurrentItem(item);
}

void TFormMain::OnOptionNodeChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (!current) return;
    const int index = tvOption->indexOfTopLevelItem(current);
    const int leaving = previous ? tvOption->indexOfTopLevelItem(previous) : -1;
    if (leaving == 3 && index != 3 && currentOptionPage_ == 3 && !tvOptionChanging(leaving)) {
        // Back to the picture page; the change of node does not happen.
        QSignalBlocker block(tvOption);
        tvOption->setCurrentItem(previous);
        return;
    }
    tvOptionChange(index);
}

bool TFormMain::tvOptionChanging(int leaving) {
    if (leaving != 3) return true;
    const bool valid = TemplateHasArticul(S(fTmplNamePict->text()));
    if (valid) {
        ExportOpts();
    } else {
        ShowMessage(Q(BadTemplateMessage()));
        fTmplNamePict->setText(Q(std::string(kDefaultPictureTemplate)));
    }
    WriteVariantSections(false, true, false);
    return valid;
}

void TFormMain::tvOptionChange(int index) {
    currentOptionPage_ = index;
    pcMain->setCurrentIndex(index);
    if (index == 3) ImportOpts();
}

// ---- Column map grid -------------------------------------------------------------------

void TFormMain::AGridSelectCell(int row, int column) {
    if (column != 0 || row < 1 || !AGrid->isEnabled()) {
        HCbox->hide();
        return;
    }
    QRect cell = AGrid->visualRect(AGrid->model()->index(row - 1, 0));
    HCbox->setGeometry(cell.left() + 1, cell.top() + 1, cell.width() + 1, cell.height() + 1);
    {
        QSignalBlocker block(HCbox);
        HCbox->setCurrentIndex(HCbox->findText(AGrid->item(row - 1, 0)->text()));
    }
    HCbox->show();
    HCbox->raise();
    HCbox->setFocus();
}

void TFormMain::HCboxChange(int index) {
    if (index >= 0 && AGrid->currentRow() >= 0)
        AGrid->item(AGrid->currentRow(), AGrid->currentColumn() >= 0 ? AGrid->currentColumn() : 0)
            ->setText(HCbox->itemText(index));
    HCbox->hide();
    AGrid->setFocus();
}

void TFormMain::HCboxExit() {
    HCbox->hide();
    AGrid->setFocus();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == AGrid->viewport() && event->type() == QEvent::Resize) AutoSizeGridColumns();
    if (watched == HCbox && event->type() == QEvent::FocusOut) {
        auto* focus = static_cast<QFocusEvent*>(event);
        if (focus->reason() != Qt::PopupFocusReason && HCbox->isVisible()) HCboxExit();
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMain::AutoSizeGridColumns() {
    QFontMetrics metrics(AGrid->font());
    // A cell draws its text with a small margin on either side.
    const int margin = 8;
    auto width = [&](const QString& text) { return text.isEmpty() ? 0 : metrics.horizontalAdvance(text) + margin; };
    std::vector<int> widths;
    for (int c = 0; c < AGrid->columnCount(); ++c) {
        int widest = 0;
        if (QTableWidgetItem* header = AGrid->horizontalHeaderItem(c)) widest = width(header->text());
        for (int r = 0; r < AGrid->rowCount(); ++r)
            if (QTableWidgetItem* item = AGrid->item(r, c)) widest = std::max(widest, width(item->text()));
        widths.push_back(widest);
    }
    widths = FitColumnWidths(widths, AGrid->viewport()->width());
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) AGrid->setColumnWidth(c, widths[c]);
}

// ---- Buttons and dialogs -----------------------------------------------------------------

void TFormMain::BtnExecClick() {
    if (currentOptionPage_ == 3) {
        ExportOpts();
        WriteVariantSections(false, true, false);
    }
    PBar->setValue(0);
    PBar->show();
    PrepareVarsAndStart(true, std::string());
    PBar->hide();
}

void TFormMain::PrepareVarsAndStart(bool interactive, const std::string&) {
    // The run preparation and the run itself live in their own unit, which
    // takes over from here.
    if (!interactive || InteractiveRunWorking()) return;
    // A variant runs once at a time: a scheduled run of it would have its
    // folders cleared under it.
    const std::string suffix = ShownSuffix();
    if (!runGuard_->TryAcquire(suffix)) {
        ShowMessage(Q(VariantBusyMessage(platform::Trim(loadedVariant_))).replace(QStringLiteral("\r\n"),
                                                                                  QStringLiteral("\n")));
        return;
    }
    struct Release {
        VariantRunGuard& guard;
        const std::string& suffix;
        ~Release() { guard.Release(suffix); }
    } release{*runGuard_, suffix};
    RunInteractive(*this);
}

void TFormMain::N1Click() {
    FormContent->show();
    FormContent->raise();
    FormContent->activateWindow();
}

void TFormMain::N3Click() { FormAbout->exec(); }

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

QStringList InputFileFilters(bool yml) {
    std::vector<std::pair<QString, QString>> filters = {
        {QStringLiteral("Excel файлы (97-2003)"), QStringLiteral("*.xls")},
        {QStringLiteral("Excel файлы"), QStringLiteral("*.xlsx")},
        {QStringLiteral("Текстовые файлы с разделителеми (*.csv)"), QStringLiteral("*.csv")},
        {QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("*.txt")},
    };
    if (yml) filters.emplace_back(QStringLiteral("YML-файл (*.xml)"), QStringLiteral("*.xml"));
    return FileFilters(filters);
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
        if (parent == path || parent == QStringLiteral(".")) return QString();
        path = parent;
    }
    return path;
}

}  // namespace

void TFormMain::K1Click() {
    const QString start = StartingPoint(IFile->text());
    QFileDialog dialog(this, QStringLiteral("Путь к входным данным"), start);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    dialog.setNameFilters(InputFileFilters(steps_.yml));
    if (QFileInfo(start).isFile()) dialog.selectFile(start);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        IFile->setText(dialog.selectedFiles().first());
        CheckInputFile();
    }
}

void TFormMain::N6Click() {
    TfrmYMLFile dialog(this);
    dialog.eYMLFile->setText(Q(StripHttpPrefixes(S(IFile->text()))));
    if (dialog.exec() == QDialog::Accepted) IFile->setText(QStringLiteral("http://") + dialog.eYMLFile->text());
    CheckInputFile();
}

void TFormMain::InputPFolderClick() {
    QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Каталог с картинками"), StartingPoint(PFolder->text()));
    if (!folder.isEmpty()) PFolder->setText(QDir::toNativeSeparators(folder));
}

void TFormMain::BtnOutFolderClick() {
    QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Каталог выходных файлоd"), StartingPoint(OFolder->text()));
    if (!folder.isEmpty()) OFolder->setText(QDir::toNativeSeparators(folder));
}

void TFormMain::BtnInputLogoClick() {
    QString file = QFileDialog::getOpenFileName(this, QString(), StartingPoint(fFileLogo->text()),
                                                LogoFileFilters().join(QStringLiteral(";;")));
    if (!file.isEmpty()) fFileLogo->setText(file);
}

// ---- Scheduled runs ------------------------------------------------------------------------

std::filesystem::path TFormMain::LogFile() const { return dataFolder_ / std::string(kLogFileName); }

void TFormMain::SetClock(const platform::Clock& clock) {
    scheduledRuns_->StopAndWait();
    clock_ = &clock;
    scheduledRuns_ = std::make_unique<ScheduledRuns>(runLog_, runGuard_, *clock_);
}

std::string TFormMain::ShownSuffix() const { return SectionSuffix(platform::Trim(loadedVariant_)); }

int TFormMain::VariantPositionOf(const std::string& suffix) const {
    for (int i = 0; i < cbVerSetting->count(); ++i)
        if (platform::EqualsNoCase(SectionSuffix(platform::Trim(S(cbVerSetting->itemText(i)))), suffix)) return i;
    return 0;
}

void TFormMain::showschedul() {
    const bool byClock = cond_time->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{time_set, date_setCheck, date_set, daysBox_})
        w->setEnabled(byClock);
    for (QCheckBox* d : days_) d->setEnabled(byClock && !date_setCheck->isChecked());
    timer_set->setEnabled(!byClock);
    btnSchedulStart->setEnabled(steps_.scheduler && !cbSchedul->isChecked());
    btnSchedulStop->setEnabled(steps_.scheduler && cbSchedul->isChecked());
}

void TFormMain::btnSchedulStartClick() {
    if (!steps_.scheduler || cbVerSetting->currentIndex() < 0) return;
    if (InputKindOf(S(IFile->text())) == InputKind::Yml) {
        ShowWarning(Q(std::string(kYmlOnlyInteractiveMessage)));
        return;
    }
    cbSchedul->setChecked(true);
    ExportOpts();
    if (!WriteVariantSections(true, true, true)) {
        // Not stored: the schedule is not started.
        cbSchedul->setChecked(false);
        showschedul();
        return;
    }
    ScheduleStored();
}

void TFormMain::btnSchedulStopClick() {
    if (!steps_.scheduler || cbVerSetting->currentIndex() < 0) return;
    cbSchedul->setChecked(false);
    if (!WriteVariantSections(false, false, true)) {
        cbSchedul->setChecked(true);
        showschedul();
        return;
    }
    ScheduleStored();
}

void TFormMain::ScheduleStored() {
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
    const std::vector<ScheduledTask>& items = tasks_.Items();
    while (TaskList->topLevelItemCount() > static_cast<int>(items.size())) delete TaskList->takeTopLevelItem(0);
    while (TaskList->topLevelItemCount() < static_cast<int>(items.size())) TaskList->addTopLevelItem(new QTreeWidgetItem);
    const platform::DateTime now = clock_->Now();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const ScheduledTask& t = items[i];
        QTreeWidgetItem* row = TaskList->topLevelItem(i);
        row->setText(0, Q(GetTaskCaption(t, now)));
        row->setData(0, Qt::UserRole, t.id);
        row->setData(0, Qt::UserRole + 1, static_cast<int>(t.state));
        const QStyle::StandardPixmap picture = t.state == TaskState::Running    ? QStyle::SP_MediaPlay
                                               : t.state == TaskState::Finished ? QStyle::SP_DialogApplyButton
                                                                                : QStyle::SP_MediaPause;
        row->setIcon(0, style()->standardIcon(picture));
    }
}

void TFormMain::Timer1Timer() {
    // A message box or a run's event processing inside a tick lets the timer
    // fire again: that tick does nothing.
    if (inTick_) return;
    inTick_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inTick_};
    tickFlag_ = !tickFlag_;
    tasks_.Walk(*clock_, [this](const ScheduledTask& t) { return StartScheduledTask(t); });
    // The captions count down once a second; a change of the list shows at once.
    if (tickFlag_ || TaskList->topLevelItemCount() != tasks_.Count()) updatelist();
}

TaskListModel::StartAnswer TFormMain::StartScheduledTask(const ScheduledTask& task) {
    ScheduledStartInput input;
    input.settingsFile = settingsFile_;
    input.suffix = task.suffix;
    input.taskName = task.name;
    input.variantPosition = VariantPositionOf(task.suffix);
    input.hooks = scheduledHooks_;
    input.makeDelivery = [] {
        auto delivery = std::make_shared<KeyedDelivery>();
        return ScheduledDelivery{delivery->script, &delivery->ftp, delivery};
    };
    input.makePictures = [] { return std::make_shared<PictureStep>(); };
    const ScheduledStart started = scheduledRuns_->Start(task.id, input, [this](int id) {
        // Runs on the worker's thread; the window outlives every worker.
        QMetaObject::invokeMethod(this, [this, id] { TaskFinished(id); }, Qt::QueuedConnection);
    });
    if (started == ScheduledStart::Deferred) return TaskListModel::StartAnswer::Deferred;
    if (started == ScheduledStart::Refused) tasks_.TaskFinished(task.id);

    if (!task.MultiExec) {
        // A single run: its schedule is stopped in the file now, so that the
        // start button of its variant is available again.
        const bool shown = platform::Trim(task.suffix) == platform::Trim(ShownSuffix());
        const std::string section = "Schedule_" + task.suffix;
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

void TFormMain::TaskFinished(int taskId) {
    if (tasks_.TaskFinished(taskId)) updatelist();
    const QString title = Q(std::string(kBalloonTitle));
    const QString text = Q(std::string(kBalloonText));
    if (balloonSink_) {
        balloonSink_(title, text);
        return;
    }
    if (TrayIcon) TrayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

void TFormMain::BitBtn1Click() {
    const std::filesystem::path file = LogFile();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    const QString path = QString::fromStdString(file.string());
    const bool opened = logOpener_ ? logOpener_(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        ShowMessage(QStringLiteral("Не удалось открыть лог-файл %1: на рабочем столе не найдена программа для "
                                   "просмотра текстовых файлов.")
                        .arg(path));
}

}  // namespace kestrel
