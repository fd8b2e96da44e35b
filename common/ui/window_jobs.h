// The desktop side of work off the window thread (common/window_work/window_work.h): the
// inbox is run on this object's thread, woken by one queued call, and the
// window given is watched. Closing it while jobs work abandons them (each
// stops, what they would still show is dropped, a question waiting is answered
// "no"), refuses the close and shows that it waits: a wait cursor and the
// window's own text (`closing`); once the last job has ended and its end has
// run, the window closes (shown again, it starts jobs as before). Going away
// (the program ends) waits for every job.
//
// Delete it with deleteLater from one of its own calls (an end, the window's
// close), never at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>

#include "common/window_work/window_work.h"

namespace common {

class WindowJobs : public QObject {
public:
    // window: the window whose closing stops the jobs and waits for them;
    // none for jobs no window waits for. closing runs once a close waits (it
    // shows the window's own text).
    explicit WindowJobs(QWidget* window, std::function<void()> closing = {}, QObject* parent = nullptr);
    ~WindowJobs() override;

    // As WindowWork::Start; ended runs on this object's thread.
    WindowWork::JobId Start(std::function<void(WindowWork::Job&)> job, std::function<void()> ended = {},
                            std::stop_source stop = {});
    WindowWork& Work() { return *work_; }
    // A close of the window waits for the jobs to end.
    bool Closing() const { return closing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AfterEnd();

    QPointer<QWidget> window_;
    std::function<void()> showClosing_;
    bool closing_ = false;
    std::unique_ptr<WindowWork> work_;
};

}  // namespace common
