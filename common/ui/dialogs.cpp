#include "common/ui/dialogs.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

namespace common {

void DesktopDialogs::Message(QWidget* parent, Box box, const QString& caption, const QString& text) {
    switch (box) {
        case Box::Information:
            QMessageBox::information(parent, caption, text);
            return;
        case Box::Warning:
            QMessageBox::warning(parent, caption, text);
            return;
        case Box::Critical:
            QMessageBox::critical(parent, caption, text);
            return;
    }
}

bool DesktopDialogs::Question(QWidget* parent, const QString& caption, const QString& text) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> DesktopDialogs::AskText(QWidget* parent, const QString& caption, const QString& prompt,
                                               const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

void DesktopDialogs::Balloon(QSystemTrayIcon* icon, const QString& title, const QString& text) {
    if (icon) icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

bool DesktopDialogs::OpenLocal(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

bool DesktopDialogs::OpenPage(const QUrl& url) { return QDesktopServices::openUrl(url); }

DesktopDialogs& DesktopDialogs::Instance() {
    static DesktopDialogs dialogs;
    return dialogs;
}

}  // namespace common
