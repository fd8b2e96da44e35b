/*
 * Moves the monitor's settings into a paged form and back, and looks after the logo used on the
 * printed order. A caller fills the form with SettingsToForm, runs the dialog and then reads it
 * with FormToSettings; the OK button runs the same reading as a check and keeps the window open on
 * an error. The column choices travel as strings of "0" and "1", one character per caption, shown
 * as check lists. The logo is apart from that round trip: its commands change files and fileLogo_
 * immediately, so cancelling does not undo them, and the caller reads the result from FileLogo().
 */
#include "monitor/ui/options_window.h"
#include "common/error_text.h"
#include "common/ui/dialogs.h"
#include "common/ui/qt_text.h"

#include "ui_options_window.h"

#include <QIntValidator>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStackedWidget>

#include <system_error>

#include "monitor/core/order_print.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"
#include "platform/text/error_reason.h"

namespace monitor {

namespace {

using common::Q;
using common::S;

}  // namespace

// Ticks are matched to captions by position: "1010" over four captions leaves items 1 and 3
// unticked. Changing the order of the captions would therefore change the meaning of masks already
// saved.
void MaskToList(std::string& mask, const std::vector<std::string>& captions, QListWidget& list) {
    list.clear();
    const std::vector<bool> ticks = MaskToTicks(mask, captions.size());
    for (std::size_t i = 0; i < captions.size(); ++i) {
        // Passing the list as parent both appends the item and gives the list ownership, so the
        // next clear() deletes it.
        auto* item = new QListWidgetItem(Q(captions[i]), &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticks[i] ? Qt::Checked : Qt::Unchecked);
    }
    // An empty mask is written back in full, so the caller's settings match what the form shows;
    // twelve captions give twelve "1"s.
    if (mask.empty()) mask = TicksToMask(ticks);
}

// The reverse of MaskToList: one character per row, in row order, so the list must still hold its
// rows in caption order.
std::string ListToMask(const QListWidget& list) {
    std::vector<bool> ticks;
    for (int i = 0; i < list.count(); ++i) ticks.push_back(list.item(i)->checkState() == Qt::Checked);
    return TicksToMask(ticks);
}

// The dialogs object is kept by reference, so one that is passed in has to outlive this window.
TfrmOptions::TfrmOptions(std::filesystem::path printFolder, common::Dialogs* dialogs, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TfrmOptions>()),
      printFolder_(std::move(printFolder)),
      dialogs_(common::DialogsOr(dialogs)) {
    ui_->setupUi(this);
    ui_->tvOptions->expandAll();
    // The validator limits typing, but an empty field is merely unfinished to it and can stay that
    // way, so FormToSettings parses the number again.
    ui_->nTimeUpdate->setValidator(new QIntValidator(0, 999, this));
    ui_->nProdRow->setValidator(new QIntValidator(0, 999, this));
    connect(ui_->tvOptions, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { tvOptionsPageChanged(item); });
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ui_->Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->sBitBtn1, &QPushButton::clicked, this, &TfrmOptions::B1Click);
    connect(ui_->sBitBtn2, &QPushButton::clicked, this, &TfrmOptions::N1Click);
    // A cancelled choice comes back as an empty string and leaves the path already in the field.
    auto chooseSound = [this](QLineEdit* edit) {
        const QString file = dialogs_.ChooseFile(this, QStringLiteral("Файл звукового сигнала"), QString(),
                                                 {QStringLiteral("Звуки (*.wav)"), QStringLiteral("Все файлы (*)")});
        if (!file.isEmpty()) edit->setText(file);
    };
    // chooseSound is a local of the constructor, so the slot must copy it; a captured reference
    // would dangle by the time the button is clicked.
    connect(ui_->BtnFileNewOrder, &QToolButton::clicked, this, [=, this] { chooseSound(ui_->nFileNewOrder); });
    connect(ui_->BtnFileCart, &QToolButton::clicked, this, [=, this] { chooseSound(ui_->nFileCart); });
    // A left click on the picture offers the same two commands.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(QStringLiteral("Изменить"), this, &TfrmOptions::B1Click);
    PopupMenu1->addAction(QStringLiteral("Очистить"), this, &TfrmOptions::N1Click);
    ui_->nPictLogo->installEventFilter(this);
}

// Only a left press on the logo is consumed, by returning true; other events go on to QDialog.
bool TfrmOptions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->nPictLogo && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            // popup() returns at once and wants screen coordinates, hence the global position of
            // the press.
            PopupMenu1->popup(press->globalPosition().toPoint());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Defined here because the header only forward-declares Ui::TfrmOptions, and unique_ptr needs the
// complete type to delete it.
TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::SettingsToForm(MonitorSettings& s) {
    ui_->nLogin->setText(Q(s.Login));
    ui_->nPassword->setText(Q(s.Password));
    ui_->nSitename->setText(Q(s.Sitename));
    ui_->nTimeUpdate->setText(QString::number(s.TimeUpdate));
    ui_->nProdRow->setText(QString::number(s.ViewProdRow));
    const std::pair<QCheckBox*, bool> flags[] = {{ui_->nShowActUsers, s.ShowActUsers},
                                                 {ui_->nShowCart, s.ShowCart},
                                                 {ui_->nShowStat, s.ShowStat},
                                                 {ui_->nShowOrders, s.ShowOrders},
                                                 {ui_->nShowAlertNewOrder, s.ShowAlertNewOrder}};
    for (const auto& [box, on] : flags) box->setChecked(on);
    ui_->nFileNewOrder->setText(Q(s.FileNewOrder));
    ui_->nFileCart->setText(Q(s.FileCart));
    // Must be set before LoadLogoPicture, which reads the path from this field.
    fileLogo_ = s.FileLogo;
    LoadLogoPicture();
    MaskToList(s.ListStat, StatHeaders(), *ui_->nStat);
    MaskToList(s.ListCart, CartHeaders(), *ui_->nCart);
    MaskToList(s.ListOrder, OrderHeaders(), *ui_->nOrder);
}

// Both numbers are checked before the first assignment, so an error leaves s exactly as it was.
// The logo is not written here; it has to be taken from FileLogo().
std::optional<QString> TfrmOptions::FormToSettings(MonitorSettings& s) const {
    bool periodOk = false, rowsOk = false;
    // Surrounding blanks are allowed, so " 7 " gives 7, while an empty field fails the conversion
    // and is reported.
    const int period = ui_->nTimeUpdate->text().trimmed().toInt(&periodOk);
    const int rows = ui_->nProdRow->text().trimmed().toInt(&rowsOk);
    if (!periodOk || period < 0)
        return QStringLiteral("Период автообновления данных должен быть целым числом минут от 0 до 999.");
    if (!rowsOk || rows < 0) return QStringLiteral("Количество строк с товарами должно быть целым числом от 0 до 999.");
    s.Login = platform::Trim(S(ui_->nLogin->text()));
    s.Password = platform::Trim(S(ui_->nPassword->text()));
    s.Sitename = platform::Trim(S(ui_->nSitename->text()));
    s.FileNewOrder = platform::Trim(S(ui_->nFileNewOrder->text()));
    s.FileCart = platform::Trim(S(ui_->nFileCart->text()));
    s.TimeUpdate = period;
    s.ViewProdRow = rows;
    s.ShowActUsers = ui_->nShowActUsers->isChecked();
    s.ShowCart = ui_->nShowCart->isChecked();
    s.ShowStat = ui_->nShowStat->isChecked();
    s.ShowOrders = ui_->nShowOrders->isChecked();
    s.ShowAlertNewOrder = ui_->nShowAlertNewOrder->isChecked();
    s.ListStat = ListToMask(*ui_->nStat);
    s.ListCart = ListToMask(*ui_->nCart);
    s.ListOrder = ListToMask(*ui_->nOrder);
    return std::nullopt;
}

void TfrmOptions::Button1Click() {
    // The probe is thrown away: this call only tests the input, and accept() by itself hands no
    // settings over.
    MonitorSettings probe;
    if (const auto error = FormToSettings(probe)) {
        ShowError(*error);
        return;
    }
    accept();
}

void TfrmOptions::ShowError(const QString& text) {
    dialogs_.Message(this, common::Dialogs::Box::Critical, QStringLiteral("Ошибка"), text);
}

// Every showing starts on the first page, wherever the window was left.
void TfrmOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->tvOptions->setCurrentItem(ui_->tvOptions->topLevelItem(0));
    // Called directly as well, because setCurrentItem emits nothing when the first item is already
    // current, and the page and title would then stay as they were.
    tvOptionsPageChanged(ui_->tvOptions->topLevelItem(0));
    ui_->tvOptions->setFocus();
}

// The link between tree and pages is the text: an item's caption must equal a page's window title,
// ignoring case. An item without such a page, such as a mere group heading, leaves the page and
// title alone.
void TfrmOptions::tvOptionsPageChanged(QTreeWidgetItem* item) {
    if (!item) return;
    const QString text = item->text(0);
    for (int i = 0; i < ui_->PageControl->count(); ++i) {
        QWidget* page = ui_->PageControl->widget(i);
        if (page->windowTitle().compare(text, Qt::CaseInsensitive) == 0) {
            ui_->PageControl->setCurrentIndex(i);
            setWindowTitle(QStringLiteral("Настройки - ") + page->windowTitle());
            return;
        }
    }
}

void TfrmOptions::LoadLogoPicture() {
    QPixmap picture;
    if (!platform::Trim(fileLogo_).empty() && std::filesystem::is_regular_file(fileLogo_))
        picture.load(Q(fileLogo_));
    // One test covers an empty path, a missing file and a file that is no readable picture; each
    // clears the preview.
    if (picture.isNull()) {
        ui_->nPictLogo->clear();
        return;
    }
    // The picture is fitted whole into the label: a 20 by 10 picture in a 100 by 100 label becomes
    // 100 by 50.
    ui_->nPictLogo->setPixmap(picture.scaled(ui_->nPictLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// fileLogo_ changes only after the copy is in place, so cancelling or a failure on the way keeps
// the former logo.
void TfrmOptions::B1Click() {
    const QString chosen =
        dialogs_.ChooseFile(this, QStringLiteral("Логотип"), QString(),
                            {QStringLiteral("Изображения (*.png *.jpg *.jpeg *.gif *.bmp)"), QStringLiteral("Все файлы (*)")});
    if (chosen.isEmpty()) return;
    const std::filesystem::path source = S(chosen);
    const std::filesystem::path target = LogoCopyFor(printFolder_, source);
    std::error_code ec;
    try {
        // The folder must exist before the copy, and it may not until the first logo is chosen.
        // Failure arrives here as an exception, unlike the copy's error code.
        platform::EnsurePrivateFolder(printFolder_);
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Не удалось создать папку для печати:\n%1").arg(Q(common::ErrorText(e))));
        return;
    }
    // Copying a file onto itself would fail, so this comes first. Its error code is not reported:
    // a target that does not exist yet is normal, and copy_file sets the code anew.
    if (std::filesystem::equivalent(source, target, ec)) {
        // Chosen from the copy itself: nothing to copy.
    } else if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec)) {
        ShowError(QStringLiteral("Не удалось скопировать логотип в %1:\n%2")
                      .arg(Q(target.string()), Q(platform::RussianReason(ec))));
        return;
    }
    fileLogo_ = target.string();
    LoadLogoPicture();
}

void TfrmOptions::N1Click() {
    // Only the program's own copy goes; any other file the setting names stays
    // where it is, and the setting forgets it.
    std::error_code ec;
    // The removal's error code is not looked at, so the setting is forgotten even if the file
    // could not be deleted.
    if (IsLogoCopy(fileLogo_, printFolder_)) std::filesystem::remove(fileLogo_, ec);
    fileLogo_.clear();
    ui_->nPictLogo->clear();
}

}  // namespace monitor
