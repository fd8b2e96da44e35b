// The printable order page: shown in a text browser (which runs no script and
// fetches nothing from the network) and printed through the print dialog.
#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class QPrintDialog;

namespace Ui {
class TfrmPrint;
}

namespace monitor {

class TfrmPrint : public QDialog {
    Q_OBJECT
public:
    // html: the page as the viewer shows it; base: the folder its pictures are in.
    TfrmPrint(const QString& html, const QUrl& base, QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // How the print dialog is run (exec by default); tests choose a PDF file.
    using PrintDialogRunner = std::function<int(QPrintDialog&)>;
    void SetPrintDialogRunner(PrintDialogRunner runner) { runner_ = std::move(runner); }

    Ui::TfrmPrint* form() const { return ui_.get(); }

public Q_SLOTS:
    void PrintPage();

private:
    std::unique_ptr<Ui::TfrmPrint> ui_;
    PrintDialogRunner runner_;
};

}  // namespace monitor
