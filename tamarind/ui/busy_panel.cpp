#include "tamarind/ui/busy_panel.h"

#include "tamarind/core/busy_bar_motion.h"

#include <QMetaObject>
#include <QPainter>

#include <chrono>

namespace tamarind {

void BusyFrame::WaitForFrames(long count) {
    std::unique_lock lock(mutex);
    drawn.wait(lock, [&] { return frames >= count; });
}

BusyPanel::BusyPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void BusyPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QImage image;
    QPoint origin;
    {
        std::lock_guard lock(frame_->mutex);
        image = frame_->image;
        origin = frame_->origin;
    }
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(origin, image);
}

TAnimationThread::TAnimationThread(BusyPanel* panel, QRect paintRect, QColor background, QColor bar, int intervalMs)
    : panel_(panel),
      frame_(panel->Frame()),
      rect_(paintRect),
      background_(background),
      bar_(bar),
      interval_(intervalMs),
      thread_([this] { Execute(); }) {}

TAnimationThread::~TAnimationThread() {
    Terminate();
    if (thread_.joinable()) thread_.join();
}

void TAnimationThread::Terminate() {
    {
        std::lock_guard lock(stopMutex_);
        terminated_ = true;
    }
    stopSignal_.notify_all();
}

void TAnimationThread::AskRepaint() {
    // Posted to the window thread; dropped if the panel is gone by then.
    QMetaObject::invokeMethod(panel_, "update", Qt::QueuedConnection);
}

void TAnimationThread::Execute() {
    const int width = std::max(rect_.width(), 0), height = std::max(rect_.height(), 0);
    QImage image(width, height, QImage::Format_RGB32);
    BusyBarMotion motion(width);
    const QRgb background = background_.rgb(), bar = bar_.rgb();
    for (;;) {
        {
            std::lock_guard lock(stopMutex_);
            if (terminated_) break;
        }
        image.fill(background);
        motion.Advance();
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = std::max(motion.Left(), 0); x < std::min(motion.Right(), width); ++x) line[x] = bar;
        }
        {
            std::lock_guard lock(frame_->mutex);
            frame_->image = image.copy();
            frame_->origin = rect_.topLeft();
            ++frame_->frames;
        }
        frame_->drawn.notify_all();
        AskRepaint();
        std::unique_lock lock(stopMutex_);
        stopSignal_.wait_for(lock, std::chrono::milliseconds(interval_), [this] { return terminated_; });
    }
    {
        std::lock_guard lock(frame_->mutex);
        frame_->image = QImage();
    }
    AskRepaint();
}

}  // namespace tamarind
