// The migrator's one window: the template folder, the edition, the output
// folder and "Выполнить", which runs the conversion road on this thread while
// the busy bar moves.
#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

namespace Ui {
class TFormMain;
}

namespace tamarind {

class TAnimationThread;

// The window's dialogs; tests put their own in place of the modal ones.
struct WindowDialogs {
    std::function<void(QWidget* owner, const QString& caption, const QString& text, QMessageBox::Icon icon)> show;
    std::function<bool(QWidget* owner, const QString& caption, const QString& text)> askYesNo;
    std::function<QString(QWidget* owner, const QString& caption, const QString& start)> chooseFolder;
};
WindowDialogs ModalDialogs();

class TFormMain : public QWidget {
    Q_OBJECT
public:
    // libParent: the folder that holds "lib" (the program's folder).
    explicit TFormMain(std::filesystem::path libParent, QWidget* parent = nullptr);
    ~TFormMain() override;

    void SetDialogs(WindowDialogs dialogs) { dialogs_ = std::move(dialogs); }
    Ui::TFormMain& Controls() { return *ui_; }
    bool Busy() const { return busy_; }

protected:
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
    WindowDialogs dialogs_;
    bool busy_ = false;
    bool roadRunning_ = false;
    bool closeAfterRoad_ = false;
    std::unique_ptr<TAnimationThread> busyBar_;
};

}  // namespace tamarind
