/*
 * Fills a window with an HTML help document and keeps it read-only. The constructor builds the
 * form and sets the background once. Each show event then has FormShow read the document again,
 * indent it and return to the top, before the first show made by the program itself also places
 * the window.
 */
#include "common/ui/help_window.h"

#include <QFile>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>

#include "common/ui/screen_place.h"
#include "ui_help_window.h"

namespace common {

TFormContent::TFormContent(HelpProperties properties, QWidget* parent)
    : QWidget(parent, Qt::Window), props_(std::move(properties)), ui_(std::make_unique<Ui::TFormContent>()) {
    ui_->setupUi(this);
    RichEdit1 = ui_->RichEdit1;
    QPalette p = RichEdit1->palette();
    p.setColor(QPalette::Base, props_.whiteBackground ? QColor(Qt::white) : palette().color(QPalette::Window));
    RichEdit1->setPalette(p);
}

TFormContent::~TFormContent() = default;

void TFormContent::showEvent(QShowEvent* event) {
    FormShow();
    // The first time over the window that opened it; later where the user left it.
    if (!event->spontaneous() && !placed_) {
        // Spontaneous events, such as a restore by the window system, reload the text but neither
        // place the window nor use up its first placing.
        placed_ = true;
        PlaceOnScreen(*this, parentWidget() ? parentWidget()->window() : nullptr);
    }
    QWidget::showEvent(event);
}

void TFormContent::FormShow() {
    QFile file(props_.resource);
    if (file.open(QIODevice::ReadOnly)) {
        RichEdit1->setHtml(QString::fromUtf8(file.readAll()));
    } else {
        RichEdit1->setPlainText(QStringLiteral("Файл справки не найден: %1").arg(props_.resource));
    }
    // The indents belong to the loaded blocks, so they are merged in again after each load;
    // merging leaves the blocks' other formatting alone.
    QTextCursor all(RichEdit1->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat indent;
    indent.setTextIndent(10);
    indent.setRightMargin(10);
    all.mergeBlockFormat(indent);
    RichEdit1->setReadOnly(true);
    QTextCursor start(RichEdit1->document());
    start.movePosition(QTextCursor::Start);
    RichEdit1->setTextCursor(start);
    RichEdit1->ensureCursorVisible();
    RichEdit1->verticalScrollBar()->setValue(0);
}

}  // namespace common
