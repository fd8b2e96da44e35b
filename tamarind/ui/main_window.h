// The migrator's one window: the template folder, the edition, the output
// folder and "Выполнить", which runs the conversion road as a job of the
// window's work (common::WindowJobs) while the window keeps painting and the
// busy bar moves.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>

namespace Ui {
class TFormMain;
}

namespace common {
class Dialogs;
class WindowJobs;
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
    // The busy bar's thread runs. The road starts and stops it through calls
    // it waits for, so the road's threads may ask too.
    bool BusyBarRunning() const { return busyBar_ != nullptr; }
    // A conversion is running (from "Выполнить" until its last box has closed).
    bool RoadRunning() const { return roadRunning_; }
    // Called before each file, on the road's thread or one of its workers, one
    // call at a time, with the road's stop (tests hold the road there).
    void SetFileHook(std::function<void(const std::stop_token&)> hook) { fileHook_ = std::move(hook); }

public Q_SLOTS:
    // "Выполнить": starts the conversion; ignored while one runs.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    class RoadWindow;
    friend class RoadWindow;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void BitBtn2Click();
    void RoadEnded();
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
    std::function<void(const std::stop_token&)> fileHook_;
    std::unique_ptr<TAnimationThread> busyBar_;
    std::unique_ptr<common::WindowJobs> jobs_;  // the road's job
};

}  // namespace tamarind
