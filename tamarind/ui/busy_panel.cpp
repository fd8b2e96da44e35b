/*
 * Draws a moving bar on a thread of its own and shows it in a panel. Each turn of Execute stores a
 * finished picture in the shared BusyFrame, counts it and queues a repaint; paintEvent later takes
 * the picture out. The frame's mutex guards this exchange.
 */
#include "tamarind/ui/busy_panel.h"

#include "tamarind/core/busy_bar_motion.h"

#include <QMetaObject>
#include <QPainter>

#include <chrono>
#include <cstdint>

namespace tamarind {

// count must not be negative: the cast would make it a huge number.
void BusyFrame::WaitForFrames(long count) { drawn.WaitFor(static_cast<std::uint64_t>(count)); }

BusyPanel::BusyPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void BusyPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QImage image;
    QPoint origin;
    {
        // Held only while the picture is taken over, so painting does not hold up the drawing
        // thread.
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
      thread_([this](std::stop_token stop) { Execute(stop); }) {}

TAnimationThread::~TAnimationThread() = default;  // the thread is told to stop and joined

void TAnimationThread::Terminate() { thread_.request_stop(); }

void TAnimationThread::AskRepaint() {
    // Posted to the window thread; dropped if the panel is gone by then.
    QMetaObject::invokeMethod(panel_, "update", Qt::QueuedConnection);
}

void TAnimationThread::Execute(std::stop_token stop) {
    // A rectangle of negative size counts as empty, and no row is drawn.
    const int width = std::max(rect_.width(), 0), height = std::max(rect_.height(), 0);
    QImage image(width, height, QImage::Format_RGB32);
    BusyBarMotion motion(width);
    const QRgb background = background_.rgb(), bar = bar_.rgb();
    while (!stop.stop_requested()) {
        image.fill(background);
        motion.Advance();
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Clipped to the row, so a bar partly outside the track writes no pixel beyond it.
            for (int x = std::max(motion.Left(), 0); x < std::min(motion.Right(), width); ++x) line[x] = bar;
        }
        {
            std::lock_guard lock(frame_->mutex);
            // A copy with its own pixels, which the next turn does not draw over.
            frame_->image = image.copy();
            frame_->origin = rect_.topLeft();
            ++frame_->frames;
        }
        // Counted after the picture is stored, so whoever waited for it finds it there.
        frame_->drawn.Add();
        AskRepaint();
        platform::SleepFor(stop, std::chrono::milliseconds(interval_));  // a stop wakes it at once
    }
    {
        std::lock_guard lock(frame_->mutex);
        // A null image makes the next paintEvent leave the bar out.
        frame_->image = QImage();
    }
    AskRepaint();
}

}  // namespace tamarind
