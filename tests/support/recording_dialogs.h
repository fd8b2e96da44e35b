// Test support: dialogs that record what a window shows or asks and answer
// from what the test set, without a box on the screen.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "common/ui/dialogs.h"

namespace common::testing {

class RecordingDialogs final : public Dialogs {
public:
    enum class Kind { Message, Question, AskText, Balloon, Open, Choose };
    struct Entry {
        Kind kind = Kind::Message;
        Box box = Box::Information;  // messages
        QString caption;             // the balloon's title
        QString text;                // a question's text, the path or page opened, the text or folder shown first
        QString prompt;              // AskText; the filters of a file choice, joined by ";;"
        Answer defaultAnswer = Answer::Yes;  // questions
    };

    // Everything shown or asked, in order.
    std::vector<Entry> entries;
    // Called once an entry is recorded, while the "box" is open.
    std::function<void(const Entry&)> onShown;
    // The answer to every question.
    bool yes = true;
    // The answers of AskText, in turn (cancelled when none is left).
    std::deque<std::optional<QString>> texts;
    // The answers of ChooseFolder and ChooseFile, in turn (cancelled when none
    // is left; an empty one is a cancel too).
    std::deque<QString> chosen;
    // What OpenLocal and OpenPage answer.
    bool opens = true;
    // The web pages opened, as given.
    std::vector<QUrl> pages;

    void Message(QWidget*, Box box, const QString& caption, const QString& text) override {
        Record({Kind::Message, box, caption, text, {}, Answer::Yes});
    }
    bool Question(QWidget*, const QString& caption, const QString& text, Answer defaultAnswer = Answer::Yes) override {
        Record({Kind::Question, Box::Information, caption, text, {}, defaultAnswer});
        return yes;
    }
    std::optional<QString> AskText(QWidget*, const QString& caption, const QString& prompt,
                                   const QString& text) override {
        Record({Kind::AskText, Box::Information, caption, text, prompt, Answer::Yes});
        if (texts.empty()) return std::nullopt;
        const bool cancelled = !texts.front().has_value();
        const QString answer = texts.front().value_or(QString());
        texts.pop_front();
        if (cancelled) return std::nullopt;
        return answer;
    }
    QString ChooseFolder(QWidget*, const QString& caption, const QString& start) override {
        Record({Kind::Choose, Box::Information, caption, start, {}, Answer::Yes});
        return NextChosen();
    }
    QString ChooseFile(QWidget*, const QString& caption, const QString& start, const QStringList& filters,
                       const QString& = QString()) override {
        Record({Kind::Choose, Box::Information, caption, start, filters.join(QStringLiteral(";;")), Answer::Yes});
        return NextChosen();
    }
    void Balloon(QSystemTrayIcon*, const QString& title, const QString& text) override {
        Record({Kind::Balloon, Box::Information, title, text, {}, Answer::Yes});
    }
    bool OpenLocal(const QString& path) override {
        Record({Kind::Open, Box::Information, {}, path, {}, Answer::Yes});
        return opens;
    }
    bool OpenPage(const QUrl& url) override {
        pages.push_back(url);
        Record({Kind::Open, Box::Information, {}, url.toString(), {}, Answer::Yes});
        return opens;
    }

    // The entries of one kind.
    std::vector<Entry> Of(Kind kind) const {
        std::vector<Entry> out;
        for (const Entry& e : entries)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // The texts of the entries of one kind.
    std::vector<QString> Texts(Kind kind) const {
        std::vector<QString> out;
        for (const Entry& e : entries)
            if (e.kind == kind) out.push_back(e.text);
        return out;
    }
    // Message boxes and questions, as the run's boxes were shown.
    std::vector<Entry> Boxes() const {
        std::vector<Entry> out;
        for (const Entry& e : entries)
            if (e.kind == Kind::Message || e.kind == Kind::Question) out.push_back(e);
        return out;
    }

private:
    QString NextChosen() {
        if (chosen.empty()) return QString();
        QString answer = chosen.front();
        chosen.pop_front();
        return answer;
    }
    void Record(Entry entry) {
        entries.push_back(entry);
        if (onShown) onShown(entries.back());
    }
};

}  // namespace common::testing
