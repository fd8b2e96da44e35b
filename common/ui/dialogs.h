// What a window shows or asks outside itself: message boxes, Yes/No
// questions, a line of text asked for, a file or folder chosen, balloons at the
// notification-area icon, and files, folders and web pages opened in the
// desktop's programs. A window is given one (the desktop's in the program, a
// recording one in tests) instead of calling the boxes itself.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QSystemTrayIcon;
class QUrl;
class QWidget;

namespace common {

class Dialogs {
public:
    enum class Box { Information, Warning, Critical };
    enum class Answer { Yes, No };

    virtual ~Dialogs() = default;

    // A box with an OK button over parent. The text is shown as it is, never
    // as markup.
    virtual void Message(QWidget* parent, Box box, const QString& caption, const QString& text) = 0;
    // A Yes/No question; true for Yes. Enter gives the default answer.
    virtual bool Question(QWidget* parent, const QString& caption, const QString& text,
                          Answer defaultAnswer = Answer::Yes) = 0;
    // A line of text, text shown first; nothing when cancelled.
    virtual std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt,
                                           const QString& text) = 0;
    // An existing folder, start shown first (empty: the dialog's own choice);
    // empty when cancelled.
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) = 0;
    // An existing file of one of filters ("Текст (*.txt)"), start shown first
    // (a file is preselected); a name typed without an extension gets
    // defaultSuffix. Empty when cancelled.
    virtual QString ChooseFile(QWidget* parent, const QString& caption, const QString& start, const QStringList& filters,
                               const QString& defaultSuffix = QString()) = 0;
    // A balloon at the icon (none: nothing shows).
    virtual void Balloon(QSystemTrayIcon* icon, const QString& title, const QString& text) = 0;
    // Opens a local file or folder in the desktop's program for it; false
    // when the desktop has none.
    virtual bool OpenLocal(const QString& path) = 0;
    // Opens a web page in the user's browser; false when the desktop has none.
    virtual bool OpenPage(const QUrl& url) = 0;
};

// The width a window needs to show the whole caption in its title bar.
int TitleWidth(const QString& caption);

// Qt's boxes and the desktop's programs.
class DesktopDialogs final : public Dialogs {
public:
    void Message(QWidget* parent, Box box, const QString& caption, const QString& text) override;
    bool Question(QWidget* parent, const QString& caption, const QString& text,
                  Answer defaultAnswer = Answer::Yes) override;
    std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& text) override;
    QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) override;
    QString ChooseFile(QWidget* parent, const QString& caption, const QString& start, const QStringList& filters,
                       const QString& defaultSuffix = QString()) override;
    void Balloon(QSystemTrayIcon* icon, const QString& title, const QString& text) override;
    bool OpenLocal(const QString& path) override;
    bool OpenPage(const QUrl& url) override;

    // The one the program's windows share.
    static DesktopDialogs& Instance();
};

// The desktop's dialogs unless the caller gave others.
inline Dialogs& DialogsOr(Dialogs* given) { return given ? *given : DesktopDialogs::Instance(); }

}  // namespace common
