// The migrator's one window: the template folder, the edition, the output
// folder and "Выполнить", which runs the conversion road on a worker thread
// while the window keeps painting and the busy bar moves.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

class QThread;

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
    // The busy layout is shown.
    bool Busy() const { return busy_; }
    // A conversion is running (from "Выполнить" until its last box has closed).
    bool RoadRunning() const { return roadRunning_; }
    // True while the busy bar's thread draws (set and cleared on the window
    // thread, where the road's calls to start and stop it wait).
    bool BusyBarRunning() const { return busyBar_ != nullptr; }
    // Called on the road's thread before each file (tests hold the road there).
    void SetFileHook(std::function<void()> hook) { fileHook_ = std::move(hook); }

public Q_SLOTS:
    // "Выполнить": starts the conversion; ignored while one runs.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class RoadWindow;
    friend class RoadWindow;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void BitBtn2Click();
    void RoadEnded();
    // Runs f on the window thread and waits for it (from the road's thread).
    template <typename F>
    void OnWindowThread(F f);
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
    std::atomic<bool> stopRoad_{false};
    bool destroying_ = false;
    std::function<void()> fileHook_;
    QThread* road_ = nullptr;
    std::unique_ptr<TAnimationThread> busyBar_;
};

}  // namespace tamarind
