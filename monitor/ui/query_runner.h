// The interactive queries of a window (the product list's pages, the product
// card, the order view): each runs as a job of the runner's work
// (common::WindowJobs) while the window keeps painting under a wait cursor. While one runs, further requests are
// refused. When the window that waits for it closes, or the runner goes, the
// query is abandoned: its exchange is asked to stop and its result dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "common/window_work/window_work.h"
#include "monitor/core/site_client.h"

namespace common {
class WindowJobs;
}

namespace monitor {

// One interactive query as a worker thread runs it: the query document in,
// the reply (or the error to show) out; a stop requested through stop ends
// the exchange early.
using SiteQuery = std::function<QueryResult(const std::string& document, std::stop_token stop)>;

class QueryRunner : public QObject {
    Q_OBJECT
public:
    explicit QueryRunner(QObject* parent = nullptr);
    // Abandons the running query and waits for every thread still ending.
    ~QueryRunner() override;

    // Runs work(stop) off the window thread (a job of its own), then
    // done(result) on this object's thread unless the query was abandoned
    // meanwhile. waiting is the
    // window that shows the wait cursor and whose closing abandons the query.
    // work must not touch any window; the result is handed over by value.
    // False, and nothing started, while a query runs.
    template <typename Work, typename Done>
    bool Start(QWidget* waiting, Work work, Done done) {
        return StartJob(waiting, [work = std::move(work), done = std::move(done)](
                                     std::stop_token stop) mutable -> std::function<void()> {
            auto result = work(stop);
            return [done, result = std::move(result)]() mutable { done(std::move(result)); };
        });
    }

    // A query is running.
    bool Busy() const { return current_ != 0; }
    // Stops waiting for the running query: its exchange is asked to stop, its
    // result will be dropped, the wait cursor goes.
    void Abandon();

Q_SIGNALS:
    // A query ended: its result was handed over, or it was abandoned.
    void Ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Work = std::function<std::function<void()>(std::stop_token)>;

    bool StartJob(QWidget* waiting, Work work);
    void Deliver(common::WindowWork::JobId id, const std::function<void()>& deliver);
    void EndWaiting();

    // The running query and the abandoned ones still ending.
    std::unique_ptr<common::WindowJobs> jobs_;
    common::WindowWork::JobId current_ = 0;
    QPointer<QWidget> waiting_;
    QMetaObject::Connection waitingGone_;
};

}  // namespace monitor
