/*
 * Reads the started schedules from the settings, decides when each is due, words its caption and
 * moves it between idle, running and finished. Tasks go from ReadScheduledTasks into Fill, which
 * merges them into the list by suffix; Walk hands the due ones to a callback, and TaskFinished
 * reports a run's end by id. The stamp ties these steps together: it is set on reading, compared
 * in IsTaskDue and moved on by Walk after a repeated start. The list takes no lock, so calls from
 * several threads need ordering by the caller.
 */
#include "kestrel/core/scheduler/task_list.h"

#include <algorithm>
#include <utility>

#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/settings_io.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"

namespace kestrel {

namespace {


std::int64_t Ms(const platform::DateTime& v) { return platform::ToUnixSeconds(v) * 1000 + v.millisecond; }

// The 60LL keeps the arithmetic in 64 bits. 10:00:00 gives (10 * 60 * 60) * 1000 = 36000000.
std::int64_t TimeOfDayMs(const platform::DateTime& v) {
    return ((v.hour * 60LL + v.minute) * 60 + v.second) * 1000 + v.millisecond;
}

bool SameDate(const platform::DateTime& a, const platform::DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// UseTimer alone decides the mode; UseTime is carried along but has no part in the choice.
bool IsClockMode(const ScheduledTask& t) { return !t.UseTimer; }

// A span of milliseconds as the long time form, within one day.
std::string SpanText(std::int64_t ms) {
    // An overdue timer yields a negative span, and only its size is shown.
    if (ms < 0) ms = -ms;
    // The remainder keeps the hours within 0 to 23, so a span of 90000 seconds (25 hours) reads as
    // 1:00:00.
    const std::int64_t seconds = (ms / 1000) % (24 * 60 * 60);
    return platform::FormatTime(platform::MakeTime(static_cast<int>(seconds / 3600),
                                                   static_cast<int>(seconds / 60 % 60),
                                                   static_cast<int>(seconds % 60)));
}

std::string VariantNote(const ScheduledTask& t) { return " (вариант настроек \"" + t.name + "\")"; }

}  // namespace

std::int64_t MillisecondsBetween(const platform::DateTime& a, const platform::DateTime& b) { return Ms(b) - Ms(a); }

bool IsTodaySelected(const ScheduledTask& task, const platform::DateTime& now) {
    // DayOfWeek counts from 1 for Sunday, while the array counts from 0.
    return task.days[platform::DayOfWeek(now) - 1];
}

bool IsTaskDue(const ScheduledTask& task, const platform::DateTime& now) {
    if (task.UseTimer) {
        // Without a stamp there is no moment to count the period from, so even a zero period is
        // not due.
        if (task.stamp == platform::DateTime{}) return false;
        return MillisecondsBetween(task.stamp, now) >= TimeOfDayMs(task.TimerSet);
    }
    // A clock task runs at most once a day: its stamp's date says from which
    // day on it may run again.
    if (now.DatePart() < task.stamp.DatePart()) return false;
    const bool timeReached = TimeOfDayMs(now) >= TimeOfDayMs(task.TimeSet);
    // A set date replaces the weekday boxes altogether; once that date has passed, the task is no
    // longer due.
    if (task.DateSetChecked) return SameDate(task.DateSet, now) && timeReached;
    return IsTodaySelected(task, now) && timeReached;
}

std::string GetTaskCaption(const ScheduledTask& task, const platform::DateTime& now) {
    // Finished shares the wording of Running, so the caption does not change until a walk makes
    // the task idle or removes it.
    if (task.state != TaskState::Idle) return "Выполнение формирования файлов  (вариант настроек \"" + task.name + "\")";
    if (task.UseTimer) {
        // With a stamp of 9:00:00 and a period of 1:00:00, the time 9:00:01 leaves 3600000 - 1000
        // = 3599000 ms, shown as 0:59:59.
        const std::int64_t remaining = TimeOfDayMs(task.TimerSet) - MillisecondsBetween(task.stamp, now);
        return "Выгрузка файлов через " + SpanText(remaining) + " из " + platform::FormatTime(task.TimerSet) +
               VariantNote(task);
    }
    if (task.DateSetChecked)
        return "Выгрузка файлов в " + platform::FormatTime(task.TimeSet) + " " + platform::FormatDate(task.DateSet) +
               VariantNote(task);
    return "Выгрузка файлов в " + platform::FormatTime(task.TimeSet) + VariantNote(task);
}

std::vector<ScheduledTask> ReadScheduledTasks(const platform::ProfileIni& ini, const platform::Clock& clock) {
    const std::vector<std::string> sections = ini.ReadSections();
    // Gathered before the schedules are read, so a "Common_" section may also stand after its
    // "Schedule_" section in the file.
    std::vector<std::pair<std::string, std::string>> names;  // suffix, Variant
    for (const std::string& s : sections)
        if (platform::AsciiLower(s.substr(0, 6)) == "common")
            names.emplace_back(s.size() > 7 ? s.substr(7) : std::string(), ini.ReadString(s, "Variant", ""));

    const platform::DateTime now = clock.Now();
    std::vector<ScheduledTask> tasks;
    for (const std::string& s : sections) {
        if (platform::AsciiLower(s.substr(0, 8)) != "schedule") continue;
        // Started afresh for each section, so that no value carries over from the schedule read
        // before it.
        KestrelSettings v = DefaultSettings(clock);
        ReadIniSection(ini, s, v, clock);
        if (!v.SchedulStart) continue;
        ScheduledTask t;
        // "Schedule_" takes nine characters; a name with nothing after them gives the empty
        // suffix.
        t.suffix = s.size() > 9 ? s.substr(9) : std::string();
        t.UseTime = v.UseTime;
        t.UseTimer = v.UseTimer;
        const bool days[7] = {v.D1, v.D2, v.D3, v.D4, v.D5, v.D6, v.D7};
        std::copy(std::begin(days), std::end(days), std::begin(t.days));
        t.MultiExec = v.MultiExec;
        t.TimeSet = v.TimeSet;
        t.DateSet = v.DateSet;
        t.TimerSet = v.TimerSet;
        t.DateSetChecked = v.DateSetChecked;
        // All tasks of one reading share the same moment, taken before the loop.
        t.stamp = now;
        for (const auto& [suffix, name] : names)
            if (platform::EqualsNoCase(suffix, t.suffix)) {
                t.name = name;
                break;
            }
        tasks.push_back(std::move(t));
    }
    return tasks;
}

// The pointer leads into the vector, so it holds only until the list is next filled or an item is
// erased.
const ScheduledTask* TaskListModel::Find(int id) const {
    for (const ScheduledTask& t : items_)
        if (t.id == id) return &t;
    return nullptr;
}

ScheduledTask* TaskListModel::FindMutable(int id) { return const_cast<ScheduledTask*>(Find(id)); }

int TaskListModel::IndexOfSuffix(std::string_view suffix) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (platform::EqualsNoCase(items_[i].suffix, suffix)) return static_cast<int>(i);
    return -1;
}

void TaskListModel::Fill(std::vector<ScheduledTask> listed) {
    // Copied before the loop moves the tasks away, because the final erase still has to compare
    // against them.
    std::vector<std::string> suffixes;
    for (const ScheduledTask& t : listed) suffixes.push_back(t.suffix);
    for (ScheduledTask& t : listed) {
        // Looks in the growing list, so a suffix that is listed twice updates the item just added
        // instead of adding another.
        const int at = IndexOfSuffix(t.suffix);
        if (at < 0) {
            t.id = nextId_++;
            t.state = TaskState::Idle;
            items_.push_back(std::move(t));
            continue;
        }
        ScheduledTask& old = items_[at];
        t.id = old.id;
        t.suffix = old.suffix;
        t.state = old.state == TaskState::Running ? TaskState::Running : TaskState::Idle;
        // A repeated clock task that ran on Monday at 10:00 is stamped Tuesday 10:00, and a
        // refresh on Monday must not bring that back to Monday. A timer task takes the new stamp,
        // so its period starts over.
        if (IsClockMode(t) && IsClockMode(old) && old.stamp > t.stamp) t.stamp = old.stamp;
        old = std::move(t);
    }
    std::erase_if(items_, [&](const ScheduledTask& item) {
        return std::none_of(suffixes.begin(), suffixes.end(),
                            [&](const std::string& s) { return platform::EqualsNoCase(s, item.suffix); });
    });
}

// Only marks the task; the next Walk makes it idle or removes it.
bool TaskListModel::TaskFinished(int id) {
    ScheduledTask* t = FindMutable(id);
    if (!t) return false;
    t->state = TaskState::Finished;
    return true;
}

void TaskListModel::Walk(const platform::Clock& clock, const StartTask& start) {
    // Only moves to the next position count as steps: a finished task is
    // looked at again at its place once it is idle, so that it can start on
    // the tick that finds it finished.
    const std::size_t steps = items_.size();
    std::size_t pos = 0;
    while (pos < items_.size() && pos < steps) {
        ScheduledTask& t = items_[pos];
        switch (t.state) {
            case TaskState::Running:
                ++pos;
                break;
            case TaskState::Finished:
                // Neither branch moves pos: the task now idle, or the one that slid into the gap,
                // is examined next.
                if (t.MultiExec)
                    t.state = TaskState::Idle;
                else
                    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
                break;
            case TaskState::Idle: {
                const platform::DateTime now = clock.Now();
                if (!IsTaskDue(t, now)) {
                    ++pos;
                    break;
                }
                // Set before the call, so that a run which ends inside start can mark the task
                // finished without that being overwritten here.
                t.state = TaskState::Running;
                const int id = t.id;
                // The callback may change the list and leave t dangling. It therefore gets a copy,
                // and the item is looked up again by id afterwards.
                const ScheduledTask copy = t;
                const StartAnswer answer = start(copy);
                ++pos;
                ScheduledTask* after = FindMutable(id);
                if (!after) break;
                if (answer == StartAnswer::Deferred) {
                    after->state = TaskState::Idle;
                } else if (after->MultiExec) {
                    // Counted from the start and not from the end of the run: a start at 10:00
                    // with a one-hour period is due again at 11:00. A single run keeps its stamp,
                    // as it leaves the list once finished.
                    after->stamp = after->UseTimer ? now : platform::AddSeconds(now, 24 * 60 * 60);
                }
                break;
            }
        }
    }
}

}  // namespace kestrel
