// What a window shows or asks outside itself: message boxes, Yes/No
// questions, a line of text asked for, balloons at the notification-area
// icon, and files, folders and web pages opened in the desktop's programs. A window is
// given one (the desktop's in the program, a recording one in tests) instead
// of calling the boxes itself.
#pragma once

#include <QString>

#include <optional>

class QSystemTrayIcon;
class QUrl;
class QWidget;

namespace common {

class Dialogs {
public:
    enum class Box { Information, Warning, Critical };

    virtual ~Dialogs() = default;

    // A box with an OK button over parent.
    virtual void Message(QWidget* parent, Box box, const QString& caption, const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Question(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A line of text, text shown first; nothing when cancelled.
    virtual std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt,
                                           const QString& text) = 0;
    // A balloon at the icon (none: nothing shows).
    virtual void Balloon(QSystemTrayIcon* icon, const QString& title, const QString& text) = 0;
    // Opens a local file or folder in the desktop's program for it; false
    // when the desktop has none.
    virtual bool OpenLocal(const QString& path) = 0;
    // Opens a web page in the user's browser; false when the desktop has none.
    virtual bool OpenPage(const QUrl& url) = 0;
};

// Qt's boxes and the desktop's programs.
class DesktopDialogs final : public Dialogs {
public:
    void Message(QWidget* parent, Box box, const QString& caption, const QString& text) override;
    bool Question(QWidget* parent, const QString& caption, const QString& text) override;
    std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& text) override;
    void Balloon(QSystemTrayIcon* icon, const QString& title, const QString& text) override;
    bool OpenLocal(const QString& path) override;
    bool OpenPage(const QUrl& url) override;

    // The one the program's windows share.
    static DesktopDialogs& Instance();
};

}  // namespace common
