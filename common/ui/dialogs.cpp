/*
 * Carries out the Dialogs calls with Qt's own message boxes, input and file dialogs, tray balloons
 * and desktop services. The modal calls block in exec() until the user answers and turn that
 * result into a plain value: a bool, an optional text or a path. The object adds no state of its
 * own here, so one shared instance serves callers that bring none.
 */
#include "common/ui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QFontMetrics>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>

namespace common {

namespace {

// Information has no return of its own in the switch, so it shares the final return with a value
// outside the enumeration.
QMessageBox::Icon IconOf(Dialogs::Box box) {
    switch (box) {
        case Dialogs::Box::Warning: return QMessageBox::Warning;
        case Dialogs::Box::Critical: return QMessageBox::Critical;
        case Dialogs::Box::Information: break;
    }
    return QMessageBox::Information;
}

}  // namespace

void DesktopDialogs::Message(QWidget* parent, Box box, const QString& caption, const QString& text) {
    QMessageBox message(IconOf(box), caption, text, QMessageBox::Ok, parent);
    // Texts carry names and replies from outside: never markup or a link.
    message.setTextFormat(Qt::PlainText);
    message.exec();
}

// Escape counts as No even when Yes is the default button, so dismissing the box does not confirm
// anything.
bool DesktopDialogs::Question(QWidget* parent, const QString& caption, const QString& text, Answer defaultAnswer) {
    QMessageBox question(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

// Measured in bold so that a bold title bar font still fits: a caption 200 pixels wide gives 360.
int TitleWidth(const QString& caption) {
    QFont font = QApplication::font();
    font.setBold(true);
    // The window icon and the title bar's buttons, with their margins.
    constexpr int kTitleBarRoom = 160;
    return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarRoom;
}

std::optional<QString> DesktopDialogs::AskText(QWidget* parent, const QString& caption, const QString& prompt,
                                               const QString& text) {
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    // The search finds only labels that already exist, so it comes after the prompt has been set.
    // Plain text keeps markup in a prompt from being rendered.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    // Wide enough for its whole caption in the title bar beside the window
    // icon and buttons (a title bar's font is often bold).
    // The dialog's layout sizes it from its controls: the edit is made wide
    // enough, the layout's margins around it.
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        const QMargins m = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
        // The margins are taken off because the layout adds them around the edit again. With a
        // TitleWidth of 460 and margins of 9 on both sides the edit gets at least 442, or keeps
        // its own minimum if that is larger.
        edit->setMinimumWidth(std::max(edit->minimumWidth(), TitleWidth(caption) - m.left() - m.right()));
    }
    // Cancelling gives nullopt, which callers can tell from an empty text that was accepted.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

QString DesktopDialogs::ChooseFolder(QWidget* parent, const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

QString DesktopDialogs::ChooseFile(QWidget* parent, const QString& caption, const QString& start,
                                   const QStringList& filters, const QString& defaultSuffix) {
    QFileDialog dialog(parent, caption, start);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // start may name a folder or a file; an existing file is also preselected in the list.
    if (QFileInfo(start).isFile()) dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

// Without an icon the call does nothing. The display time is given in milliseconds, so 10000 asks
// for ten seconds.
void DesktopDialogs::Balloon(QSystemTrayIcon* icon, const QString& title, const QString& text) {
    if (icon) icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

// fromLocalFile takes the path literally, so a # or % in a file name is not read as URL syntax.
bool DesktopDialogs::OpenLocal(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool DesktopDialogs::OpenPage(const QUrl& url) { return QDesktopServices::openUrl(url); }

// The instance is built at the first call and lives until the program ends, so references to it
// may be kept, as TFormAbout does.
DesktopDialogs& DesktopDialogs::Instance() {
    static DesktopDialogs dialogs;
    return dialogs;
}

}  // namespace common
