#include "tamarind/ui/main_window.h"

#include "common/ui/dialogs.h"
#include "common/ui/qt_text.h"
#include "common/ui/screen_place.h"
#include "tamarind/core/migration_road.h"
#include "tamarind/core/program_title.h"
#include "tamarind/ui/busy_panel.h"
#include "ui_main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QDir>
#include <QPainter>
#include <QShowEvent>

namespace tamarind {

namespace {

using common::Q;
using Box = common::Dialogs::Box;

Box BoxOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error: return Box::Critical;
        case BoxIcon::Warning: return Box::Warning;
        case BoxIcon::Information: break;
    }
    return Box::Information;
}

// The header picture: a page with a brush stroke.
QPixmap HeaderPicture() {
    QPixmap picture(49, 49);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1f, 0x4e, 0x8c), 2));
    painter.setBrush(QColor(0xf4, 0xf8, 0xfc));
    painter.drawRoundedRect(QRectF(8, 4, 30, 40), 3, 3);
    painter.setPen(QPen(QColor(0x9d, 0xb4, 0xd0), 2));
    for (int y = 14; y <= 30; y += 6) painter.drawLine(14, y, 32, y);
    painter.setPen(QPen(QColor(0x5a, 0x8f, 0x29), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(26, 40, 43, 23);
    return picture;
}

}  // namespace

// The road's view of the window, used from the road's thread (the stop
// question also from its workers, one at a time): boxes, questions, the
// layout and the busy bar are handled on the window thread, which the road
// waits for; once the window asks the road to stop, no box is shown and every
// question is answered No.
class TFormMain::RoadWindow : public RoadUi {
public:
    explicit RoadWindow(TFormMain& window) : window_(window) {}

    void ShowMessage(std::string_view caption, std::string_view text, BoxIcon icon) override {
        if (window_.stopRoad_) return;
        window_.OnWindowThread([&] {
            if (!window_.stopRoad_) window_.dialogs_.Message(&window_, BoxOf(icon), Q(caption), Q(text));
        });
    }
    bool AskYesNo(std::string_view caption, std::string_view text) override {
        bool yes = false;
        if (window_.stopRoad_) return yes;
        window_.OnWindowThread([&] {
            // Overwriting is never the answer Enter gives.
            if (!window_.stopRoad_)
                yes = window_.dialogs_.Question(&window_, Q(caption), Q(text), common::Dialogs::Answer::No);
        });
        return yes && !window_.stopRoad_;
    }
    void SetBusy(bool busy) override {
        window_.OnWindowThread([&] {
            window_.busy_ = busy;
            window_.UpdateLayout();
        });
    }
    void StartBusyBar() override {
        window_.OnWindowThread([&] { window_.StartBusyBar(); });
    }
    void StopBusyBar() override {
        window_.OnWindowThread([&] { window_.StopBusyBar(); });
    }
    bool StopRequested() override {
        if (window_.fileHook_) window_.fileHook_();
        return window_.stopRoad_;
    }

private:
    TFormMain& window_;
};

template <typename F>
void TFormMain::OnWindowThread(F f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection);
}

TFormMain::TFormMain(std::filesystem::path libParent, common::Dialogs* dialogs, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TFormMain>()),
      libParent_(std::move(libParent)),
      dialogs_(common::DialogsOr(dialogs)) {
    ui_->setupUi(this);
    ui_->Label6->setText(QStringLiteral("  ") + QString::fromUtf8(kProgramTitle) + QStringLiteral("  "));
    for (const char* edition : kEditions) ui_->ComboBox1->addItem(QString::fromUtf8(edition));
    ui_->ComboBox1->setCurrentText(QStringLiteral("Cobalt"));
    ui_->Panel2->setBackgroundRole(QPalette::Light);
    ui_->Image1->setPixmap(HeaderPicture());
    connect(ui_->Button1, &QToolButton::clicked, this, &TFormMain::Button1Click);
    connect(ui_->Button2, &QToolButton::clicked, this, &TFormMain::Button2Click);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TFormMain::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &TFormMain::BitBtn2Click);
    FormCreate();
}

TFormMain::~TFormMain() {
    if (road_) {
        // Gone while a conversion runs (the program ends): the road stops at
        // its next file; what it asks of this window meanwhile is answered
        // here, without a box, until its thread has ended.
        stopRoad_ = true;
        destroying_ = true;
        while (!road_->wait(QDeadlineTimer(20))) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        delete road_;
        road_ = nullptr;
    }
    busyBar_.reset();
}

void TFormMain::FormCreate() {
    ui_->Panel1->hide();
    busy_ = false;
    setMinimumWidth(ui_->TmpFolder->minimumWidth() + ui_->Button1->minimumWidth() + 40);
    UpdateLayout();
}

void TFormMain::UpdateLayout() {
    // The header and the left part of the separator stay in both layouts.
    QWidget* const inputOnly[] = {ui_->TmpFolder, ui_->Button1, ui_->Label2, ui_->ComboBox1, ui_->BitBtn1,
                                  ui_->BitBtn2,   ui_->Label3,  ui_->TmpFolderOut, ui_->Button2, ui_->Bevel1,
                                  ui_->Label6};
    ui_->Label1->setText(busy_ ? QStringLiteral("Обработка файлов...") : QStringLiteral("Каталог с шаблонами Lumen:"));
    for (QWidget* control : inputOnly) control->setVisible(!busy_);
    ui_->Panel1->setVisible(busy_);
    // The window takes the height its visible controls need.
    layout()->activate();
    resize(width(), minimumSizeHint().height());
}

void TFormMain::ChooseFolder(QLineEdit* edit, const QString& caption) {
    const QString typed = edit->text().trimmed();
    const QString start = !typed.isEmpty() && QDir(typed).exists() ? typed : QString();
    const QString chosen = dialogs_.ChooseFolder(this, caption, start);
    if (!chosen.isEmpty()) edit->setText(QDir::toNativeSeparators(chosen));
}

void TFormMain::Button1Click() { ChooseFolder(ui_->TmpFolder, QStringLiteral("Каталог с шаблонами")); }
void TFormMain::Button2Click() { ChooseFolder(ui_->TmpFolderOut, QStringLiteral("Каталог обновленных шаблонов")); }

void TFormMain::BitBtn1Click() {
    // A second "Выполнить" while a conversion runs is ignored.
    if (roadRunning_) return;
    const RoadInput input{ui_->TmpFolder->text().toStdString(), ui_->TmpFolderOut->text().toStdString(),
                          ui_->ComboBox1->currentText().toStdString(), libParent_};
    roadRunning_ = true;
    stopRoad_ = false;
    road_ = QThread::create([this, input] {
        RoadWindow window(*this);
        RunConversionRoad(input, window);
    });
    connect(road_, &QThread::finished, this, &TFormMain::RoadEnded);
    road_->start();
}

void TFormMain::RoadEnded() {
    if (!road_ || destroying_) return;
    road_->wait();
    delete road_;
    road_ = nullptr;
    roadRunning_ = false;
    StopBusyBar();
    if (closeAfterRoad_) close();
}

void TFormMain::BitBtn2Click() { close(); }

void TFormMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opens centred on the desktop.
    if (!event->spontaneous() && !placed_) {
        placed_ = true;
        common::PlaceOnScreen(*this);
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // Closing during a conversion asks it to stop at its next file and waits
    // for it (the window keeps painting); the window closes when it has ended.
    if (roadRunning_) {
        stopRoad_ = true;
        closeAfterRoad_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TFormMain::StartBusyBar() {
    StopBusyBar();
    BusyPanel* panel = ui_->Panel1;
    const int bevel = panel->frameWidth();
    busyBar_ = std::make_unique<TAnimationThread>(panel, panel->rect().adjusted(bevel, bevel, -bevel, -bevel),
                                                  panel->palette().color(QPalette::Window), QColor(Qt::blue), 25);
}

void TFormMain::StopBusyBar() {
    if (!busyBar_) return;
    busyBar_->Terminate();
    busyBar_.reset();
}

}  // namespace tamarind
