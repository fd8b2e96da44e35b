// The migrator's one window: the template folder, the edition, the output
// folder and "Выполнить", which runs the conversion road on this thread while
// the busy bar moves.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <filesystem>
#include <memory>

namespace Ui {
class TFormMain;
}

namespace common {
class Dialogs;
}

namespace tamarind {

class TAnimationThread;

class TFormMain : public QWidget {
    Q_OBJECT
public:
    // libParent: the folder that holds "lib" (the program's folder). Boxes,
    // questions and folder choices go through dialogs (none: the desktop's own).
    explicit TFormMain(std::filesystem::path libParent, common::Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~TFormMain() override;
    Ui::TFormMain& Controls() { return *ui_; }
    bool Busy() const { return busy_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class RoadWindow;
    friend class RoadWindow;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void UpdateLayout();
    void ChooseFolder(QLineEdit* edit, const QString& caption);
    void StartBusyBar();
    void StopBusyBar();

    std::unique_ptr<Ui::TFormMain> ui_;
    std::filesystem::path libParent_;
    common::Dialogs& dialogs_;
    bool busy_ = false;
    bool placed_ = false;
    bool roadRunning_ = false;
    bool closeAfterRoad_ = false;
    std::unique_ptr<TAnimationThread> busyBar_;
};

}  // namespace tamarind
