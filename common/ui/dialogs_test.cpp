// The desktop's boxes show their texts as they are: a store's name or reply
// that looks like markup or a link stays text.
#include "common/ui/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace common {
namespace {

// Holds a tag, a link and an entity, so both showing it as markup and escaping it would be noticed
// by the checks below.
const QString kMarkup = QStringLiteral("<b>Заказ</b> <a href=\"http://evil.example/\">открыть</a> &amp;");

// Calls inspect with the modal window once it is up; inspect closes it.
void WhenModal(const std::function<void(QWidget*)>& inspect) {
    // On the heap because WhenModal returns before the test makes its blocking call; the last tick
    // frees both the timer and the clock.
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    // The ticks arrive inside the event loop that the modal box runs. inspect is copied into the
    // handler, but what it captures by reference must live until the box has closed.
    QObject::connect(timer, &QTimer::timeout, [timer, clock, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        // Without a modal window the timer keeps polling every 10 ms, and gives up once 60000 ms
        // have passed.
        if (!modal && clock->elapsed() < 60000) return;
        // Stopped before inspect runs, so a further tick cannot start a second inspection. The
        // timer is emitting its own signal here, hence deleteLater rather than delete.
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (!modal) {
            ADD_FAILURE() << "no modal window came up";
            return;
        }
        // inspect may close the box and so let it be destroyed; the QPointer then turns null
        // instead of dangling.
        QPointer<QWidget> window(modal);
        inspect(modal);
        // A failed check leaves no box behind to hang the test.
        if (window && window->isVisible()) window->close();
    });
    timer->start(10);
}

// Finds the label by the object name Qt gives to a message box's text; null when box has no such
// child.
QLabel* TextLabel(QWidget* box) { return box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); }

TEST(DesktopDialogs, MessageShowsItsTextAsPlainText) {
    for (const Dialogs::Box kind : {Dialogs::Box::Information, Dialogs::Box::Warning, Dialogs::Box::Critical}) {
        // A failed ASSERT inside the lambda leaves only the lambda, so this flag tells the test
        // body that the right kind of box was really inspected.
        bool seen = false;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Ошибка"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            ASSERT_NE(TextLabel(box), nullptr);
            EXPECT_EQ(TextLabel(box)->textFormat(), Qt::PlainText);
            // text() gives back the raw string whatever the format, so this shows that nothing was
            // escaped or cut, while the format check above shows that it is not rendered.
            EXPECT_EQ(TextLabel(box)->text(), kMarkup);
            const QMessageBox::Icon icon = kind == Dialogs::Box::Critical  ? QMessageBox::Critical
                                           : kind == Dialogs::Box::Warning ? QMessageBox::Warning
                                                                           : QMessageBox::Information;
            EXPECT_EQ(box->icon(), icon);
            // Ends the box's own event loop, which lets the blocked Message call below return.
            box->accept();
        });
        DesktopDialogs::Instance().Message(nullptr, kind, QStringLiteral("Ошибка"), kMarkup);
        EXPECT_TRUE(seen);
    }
}

TEST(DesktopDialogs, QuestionIsPlainTextWithTheDefaultAnswerGiven) {
    for (const Dialogs::Answer answer : {Dialogs::Answer::Yes, Dialogs::Answer::No}) {
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(TextLabel(box)->text(), kMarkup);
            EXPECT_EQ(box->defaultButton(),
                      box->button(answer == Dialogs::Answer::Yes ? QMessageBox::Yes : QMessageBox::No));
            // Clicks whichever button is the default, so the result must follow the answer passed
            // in: true for Yes, false for No.
            box->defaultButton()->click();
        });
        const bool yes = DesktopDialogs::Instance().Question(nullptr, QStringLiteral("Orvalis"), kMarkup, answer);
        EXPECT_EQ(yes, answer == Dialogs::Answer::Yes);
    }
}

TEST(DesktopDialogs, AskTextShowsItsPromptAsPlainText) {
    WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Keeps the loop from passing without checking anything: some label must carry the prompt.
        bool found = false;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text() != kMarkup) continue;
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(dialog->textValue(), QStringLiteral("Основной"));
        // Differs from the text given at the start, so the final check can tell the edited line
        // from the initial one.
        dialog->setTextValue(QStringLiteral("Новый"));
        dialog->accept();
    });
    const std::optional<QString> answer =
        DesktopDialogs::Instance().AskText(nullptr, QStringLiteral("Вариант"), kMarkup, QStringLiteral("Основной"));
    // Stops the test here when there is no value, since the next line dereferences the optional.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("Новый"));
}

// The boxes that ask a variant's name show their whole captions.
TEST(DesktopDialogs, AskTextIsWideEnoughForItsCaption) {
    for (const QString& caption : {QStringLiteral("Добавление варианта"), QStringLiteral("Редактирование варианта")}) {
        SCOPED_TRACE(caption.toStdString());
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            QFont bold = dialog->font();
            bold.setBold(true);
            // Measures the caption in the dialog's font made bold and demands more than 100 pixels
            // beyond it: a caption 180 pixels wide needs a dialog of at least 281.
            EXPECT_GT(dialog->width(), QFontMetrics(bold).horizontalAdvance(caption) + 100) << dialog->width();
            EXPECT_GE(dialog->width(), TitleWidth(caption));
            dialog->reject();
        });
        // Tests that the optional holds no value after reject; an accepted empty line would be a
        // value and fail here.
        EXPECT_FALSE(DesktopDialogs::Instance().AskText(nullptr, caption, QStringLiteral("Наименование:"), QString()));
    }
}

}  // namespace
}  // namespace common
