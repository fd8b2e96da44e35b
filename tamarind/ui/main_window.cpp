#include "tamarind/ui/main_window.h"

#include "common/ui/dialogs.h"
#include "common/ui/qt_text.h"
#include "common/ui/screen_place.h"
#include "common/ui/window_jobs.h"
#include "tamarind/core/migration_road.h"
#include "tamarind/core/program_title.h"
#include "tamarind/ui/busy_panel.h"
#include "ui_main_window.h"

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

// The road's view of the window, used from the road's job (the stop question
// also from its workers, one at a time): boxes, questions, the layout and the
// busy bar are calls the window thread runs while the road waits. Once the
// window closes, the job is stopped and its calls dropped: no box is shown,
// every question is answered No.
class TFormMain::RoadWindow : public RoadUi {
public:
    RoadWindow(TFormMain& window, common::WindowWork::Job& job) : window_(window), job_(job) {}

    void ShowMessage(std::string_view caption, std::string_view text, BoxIcon icon) override {
        job_.Ask([&] { window_.dialogs_.Message(&window_, BoxOf(icon), Q(caption), Q(text)); });
    }
    bool AskYesNo(std::string_view caption, std::string_view text) override {
        bool yes = false;
        // Overwriting is never the answer Enter gives.
        job_.Ask([&] { yes = window_.dialogs_.Question(&window_, Q(caption), Q(text), common::Dialogs::Answer::No); });
        return yes && !job_.StopRequested();
    }
    void SetBusy(bool busy) override {
        job_.Ask([&] {
            window_.busy_ = busy;
            window_.UpdateLayout();
        });
    }
    void StartBusyBar() override {
        job_.Ask([&] { window_.StartBusyBar(); });
    }
    void StopBusyBar() override {
        job_.Ask([&] { window_.StopBusyBar(); });
    }
    bool StopRequested() override {
        if (window_.fileHook_) window_.fileHook_(job_.StopToken());
        return job_.StopRequested();
    }

private:
    TFormMain& window_;
    common::WindowWork::Job& job_;
};

TFormMain::TFormMain(std::filesystem::path libParent, common::Dialogs* dialogs, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TFormMain>()),
      libParent_(std::move(libParent)),
      dialogs_(common::DialogsOr(dialogs)) {
    ui_->setupUi(this);
    // Closing during a conversion stops it at its next file and waits for it
    // (the window keeps painting); the window closes when it has ended.
    jobs_ = std::make_unique<common::WindowJobs>(
        this, [this] { ui_->Label1->setText(QStringLiteral("Остановка обработки...")); });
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
    // Gone while a conversion runs (the program ends): the road stops at its
    // next file, what it asks of this window meanwhile is dropped, and this
    // waits for its end.
    jobs_.reset();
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
    // Its end comes later, on this thread.
    roadRunning_ = jobs_->Start(
        [this, input](common::WindowWork::Job& job) {
            RoadWindow window(*this, job);
            RunConversionRoad(input, window);
        },
        [this] { RoadEnded(); }) != 0;
}

void TFormMain::RoadEnded() {
    roadRunning_ = false;
    // The input layout again: a stopped road's last calls were dropped.
    StopBusyBar();
    if (busy_) {
        busy_ = false;
        UpdateLayout();
    }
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
