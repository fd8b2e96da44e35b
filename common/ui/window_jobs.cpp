#include "common/ui/window_jobs.h"

#include <QEvent>
#include <QMetaObject>

#include <utility>

namespace common {

WindowJobs::WindowJobs(QWidget* window, std::function<void()> closing, QObject* parent)
    : QObject(parent), window_(window), showClosing_(std::move(closing)) {
    // One queued call runs whatever waits in the inbox by then.
    work_ = std::make_unique<WindowWork>(
        [this] { QMetaObject::invokeMethod(this, [this] { work_->RunInbox(); }, Qt::QueuedConnection); });
    if (window) window->installEventFilter(this);
}

WindowJobs::~WindowJobs() {
    if (window_) window_->removeEventFilter(this);
    // While this object is whole: no wake comes once the work has begun to go.
    work_.reset();
}

WindowWork::JobId WindowJobs::Start(std::function<void(WindowWork::Job&)> job, std::function<void()> ended,
                                    std::stop_source stop) {
    return work_->Start(
        std::move(job),
        [this, ended = std::move(ended)] {
            if (ended) ended();
            AfterEnd();
        },
        std::move(stop));
}

void WindowJobs::AfterEnd() {
    if (!closing_ || work_->Working() > 0 || !window_) return;
    // Shown again later, the window starts jobs as before.
    closing_ = false;
    work_->Reopen();
    window_->unsetCursor();
    window_->close();
}

bool WindowJobs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && work_->Working() > 0) {
        // The jobs stop and drop what they would still show; the window
        // closes once they have ended.
        work_->Close();
        if (!closing_) {
            closing_ = true;
            window_->setCursor(Qt::WaitCursor);
            if (showClosing_) showClosing_();
        }
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace common
