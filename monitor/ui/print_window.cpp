/*
 * Shows a finished HTML page in a text browser and prints that same document once the print dialog
 * is accepted.
 */
#include "monitor/ui/print_window.h"

#include "ui_print_window.h"

#include <QPrintDialog>
#include <QPrinter>

namespace monitor {

TfrmPrint::TfrmPrint(const QString& html, const QUrl& base, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmPrint>()) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // The base and the search path are set before the HTML, so that relative picture names can be
    // resolved when it loads.
    ui_->WebBrowser1->document()->setBaseUrl(base);
    ui_->WebBrowser1->setSearchPaths({base.toLocalFile()});
    ui_->WebBrowser1->setHtml(html);
    runner_ = [](QPrintDialog& dialog) { return dialog.exec(); };
    connect(ui_->btnPrint, &QPushButton::clicked, this, &TfrmPrint::PrintPage);
}

TfrmPrint::~TfrmPrint() = default;

void TfrmPrint::PrintPage() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    // The dialog works on the printer by pointer, so the printer is declared first and outlives
    // it.
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать"));
    // Any other result, such as a cancel, prints nothing.
    if (runner_(dialog) != QDialog::Accepted) return;
    ui_->WebBrowser1->print(&printer);
}

}  // namespace monitor
