// The scheduler's task list: one task per variant whose schedule is started
// ("Schedule_" section with SchedulStart on), its due tests for the three
// modes (timer period, clock on a set date, clock on selected weekdays), its
// caption, and the walk that the window's 500 ms tick makes over the list.
//
// Tasks carry ids that are never reused: a worker that outlives its task's
// place in the list (the schedule was stopped meanwhile) reports by id, and
// its report then changes nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/date_time.h"

namespace platform {
class ProfileIni;
}

namespace kestrel {

enum class TaskState { Idle = 0, Running = 1, Finished = 2 };

struct ScheduledTask {
    int id = 0;
    TaskState state = TaskState::Idle;
    std::string suffix;  // section suffix of the variant
    bool UseTime = true;
    bool UseTimer = false;
    bool days[7] = {true, true, true, true, true, true, true};  // Sunday .. Saturday (D1 .. D7)
    bool MultiExec = false;
    platform::DateTime TimeSet;   // only its time of day counts
    platform::DateTime DateSet;   // only its date counts
    platform::DateTime TimerSet;  // the period, as a time of day
    bool DateSetChecked = false;
    // When the task was listed or refreshed; after a repeated start, the start
    // (timer mode) or the start plus one day (clock modes).
    platform::DateTime stamp;
    std::string name;  // the variant's display name
};

// The weekday box of today (Sunday D1 .. Saturday D7).
bool IsTodaySelected(const ScheduledTask& task, const platform::DateTime& now);
// True when the task is to start now. Times are inclusive (10:00:00 is due
// from 10:00:00). A clock-mode task is not due before the date of its stamp, so
// a repeated one runs once a day.
bool IsTaskDue(const ScheduledTask& task, const platform::DateTime& now);
// The text the list shows for the task.
std::string GetTaskCaption(const ScheduledTask& task, const platform::DateTime& now);

// Milliseconds from a to b (negative when b lies before a).
std::int64_t MillisecondsBetween(const platform::DateTime& a, const platform::DateTime& b);

// The started schedules of the settings file, in file order, each with its
// variant's name (Variant of its "Common_" section, empty without one) and
// stamped now. Ids and states are left to TaskListModel::Fill.
std::vector<ScheduledTask> ReadScheduledTasks(const platform::ProfileIni& ini, const platform::Clock& clock);

class TaskListModel {
public:
    enum class StartAnswer {
        Started,   // the task runs (or was marked finished at once)
        Deferred,  // it may not start now; it stays idle and is due again on the next tick
    };
    using StartTask = std::function<StartAnswer(const ScheduledTask& task)>;

    const std::vector<ScheduledTask>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // The task of an id, or none.
    const ScheduledTask* Find(int id) const;
    // Position of the task of a suffix (letter case ignored), or -1.
    int IndexOfSuffix(std::string_view suffix) const;

    // Rebuilds the list from the tasks read: a listed suffix keeps its item and
    // id, takes the new values and becomes idle unless it is running; new ones
    // are appended idle; items whose suffix is no longer listed leave. A
    // clock-mode task that already ran today keeps its later stamp.
    void Fill(std::vector<ScheduledTask> listed);

    // The end of a task's run: marks it finished when it is still listed.
    // False when no task has the id (its schedule was stopped meanwhile).
    bool TaskFinished(int id);

    // One tick's walk: at most as many steps as the list held items; a running
    // task is passed, a finished one becomes idle (repeated execution) or
    // leaves the list, an idle one that is due is marked running and handed to
    // start. After a start, a repeated task's stamp becomes the start moment
    // (timer mode) or the start moment plus one day (clock modes).
    void Walk(const platform::Clock& clock, const StartTask& start);

private:
    ScheduledTask* FindMutable(int id);
    std::vector<ScheduledTask> items_;
    int nextId_ = 1;
};

}  // namespace kestrel
