// The busy bar: a panel that paints the last frame a drawing thread left for
// it, and the thread (TAnimationThread) that draws those frames. Qt paints only
// on the window thread, so the thread draws into an image and asks the panel
// to repaint.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QRect>

#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/concurrency/waits.h"

namespace tamarind {

// The frame handed from the drawing thread to the panel.
struct BusyFrame {
    std::mutex mutex;
    QImage image;  // null when no bar runs
    QPoint origin;
    long frames = 0;
    platform::Counter drawn;  // frames drawn, for waiting

    // Blocks until at least count frames have been drawn (for tests and
    // checks by hand; the window never waits on it).
    void WaitForFrames(long count);
};

class BusyPanel : public QFrame {
    Q_OBJECT
public:
    explicit BusyPanel(QWidget* parent = nullptr);
    const std::shared_ptr<BusyFrame>& Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<BusyFrame> frame_ = std::make_shared<BusyFrame>();
};

// Draws the moving bar every interval until told to terminate. The owner
// destroys it, which terminates and joins the thread; it reads nothing but
// what it was given at construction and reaches the panel only through queued
// repaint requests.
class TAnimationThread {
public:
    TAnimationThread(BusyPanel* panel, QRect paintRect, QColor background, QColor bar, int intervalMs);
    ~TAnimationThread();
    TAnimationThread(const TAnimationThread&) = delete;
    TAnimationThread& operator=(const TAnimationThread&) = delete;

    // Ends the loop after the current frame, without waiting for it.
    void Terminate();

private:
    void Execute(std::stop_token stop);
    void AskRepaint();

    BusyPanel* panel_;
    std::shared_ptr<BusyFrame> frame_;
    QRect rect_;
    QColor background_, bar_;
    int interval_;
    std::jthread thread_;  // last: started once the rest is there
};

}  // namespace tamarind
