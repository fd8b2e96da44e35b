/*
 * Checks the due test, the captions, the list's walk and rebuild, and the reading of schedules,
 * all against fixed moments. Small builders make timer, weekday and date tasks with a chosen
 * stamp. The fixture holds a clock that is set by hand, and each Tick walks the list once and
 * records the ids handed to the callback. The callback never ends a run, so a test that needs an
 * end reports it with TaskFinished before the next Tick.
 */
#include "kestrel/core/scheduler/task_list.h"

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"

namespace kestrel {
namespace {

using platform::DateTime;
using platform::MakeDate;
using platform::MakeTime;

// 1 January 2024 is a Monday.
DateTime At(int day, int h, int m, int s) {
    // Day 1 therefore belongs to box 2 and day 7, a Sunday, to box 1.
    DateTime v = MakeDate(2024, 1, day);
    v.hour = h;
    v.minute = m;
    v.second = s;
    return v;
}

// The stamp is the moment the period counts from; without multi the task runs once.
ScheduledTask TimerTask(DateTime stamp, DateTime period, bool multi = false) {
    ScheduledTask t;
    t.UseTime = false;
    t.UseTimer = true;
    t.TimerSet = period;
    t.stamp = stamp;
    t.MultiExec = multi;
    t.name = "Прайс";
    return t;
}

// Days are given by box number, 1 for Sunday to 7 for Saturday, hence the shift by one when they
// are stored.
ScheduledTask WeekdayTask(DateTime time, std::initializer_list<int> days, DateTime stamp, bool multi = false) {
    ScheduledTask t;
    // A new task has every day on, so the boxes are cleared before the wanted ones are set.
    for (bool& d : t.days) d = false;
    for (int d : days) t.days[d - 1] = true;
    t.TimeSet = time;
    t.stamp = stamp;
    t.MultiExec = multi;
    t.name = "Прайс";
    return t;
}

// Every weekday box is on, so when such a task is not due, the cause is its date, time or stamp
// and not a box.
ScheduledTask DateTask(DateTime time, DateTime date, DateTime stamp) {
    ScheduledTask t = WeekdayTask(time, {1, 2, 3, 4, 5, 6, 7}, stamp);
    t.DateSetChecked = true;
    t.DateSet = date;
    return t;
}

// Each row places the moment just before, on or after a limit; a failing row prints its own text
// and the rest still run.
TEST(TaskDueTest, BoundarySecondsOfTheThreeModes) {
    // Monday 9:00, so a timer of one hour reaches its period at 10:00:00.
    const DateTime listed = At(1, 9, 0, 0);
    struct Case {
        const char* what;
        ScheduledTask task;
        DateTime now;
        bool due;
    };
    const Case cases[] = {
        {"timer, one second early", TimerTask(listed, MakeTime(1, 0, 0)), At(1, 9, 59, 59), false},
        {"timer, at the period", TimerTask(listed, MakeTime(1, 0, 0)), At(1, 10, 0, 0), true},
        {"timer, period overdue", TimerTask(listed, MakeTime(1, 0, 0)), At(2, 3, 0, 0), true},
        {"timer, zero stamp", TimerTask(DateTime{}, MakeTime(0, 0, 0)), At(1, 10, 0, 0), false},
        {"timer, zero period", TimerTask(listed, MakeTime(0, 0, 0)), listed, true},
        {"Monday only, Monday 9:59:59", WeekdayTask(MakeTime(10, 0, 0), {2}, listed), At(1, 9, 59, 59), false},
        {"Monday only, Monday 10:00:00", WeekdayTask(MakeTime(10, 0, 0), {2}, listed), At(1, 10, 0, 0), true},
        {"Monday only, Monday 23:59:59", WeekdayTask(MakeTime(10, 0, 0), {2}, listed), At(1, 23, 59, 59), true},
        {"Monday only, Tuesday 10:00:00", WeekdayTask(MakeTime(10, 0, 0), {2}, listed), At(2, 10, 0, 0), false},
        {"Monday only, next Monday", WeekdayTask(MakeTime(10, 0, 0), {2}, listed), At(8, 10, 0, 0), true},
        {"Sunday box is D1", WeekdayTask(MakeTime(10, 0, 0), {1}, listed), At(7, 10, 0, 0), true},
        {"date tomorrow, today late", DateTask(MakeTime(10, 0, 0), MakeDate(2024, 1, 2), listed), At(1, 23, 59, 59),
         false},
        {"date today, 9:59:59", DateTask(MakeTime(10, 0, 0), MakeDate(2024, 1, 1), listed), At(1, 9, 59, 59), false},
        {"date today, 10:00:00", DateTask(MakeTime(10, 0, 0), MakeDate(2024, 1, 1), listed), At(1, 10, 0, 0), true},
        {"date passed", DateTask(MakeTime(10, 0, 0), MakeDate(2024, 1, 1), listed), At(2, 10, 0, 0), false},
        {"clock task already ran today", WeekdayTask(MakeTime(10, 0, 0), {2, 3}, At(2, 10, 0, 0)), At(1, 11, 0, 0),
         false},
        {"clock task, the next day", WeekdayTask(MakeTime(10, 0, 0), {2, 3}, At(2, 10, 0, 1)), At(2, 10, 0, 0), true},
    };
    // The last row is due although its stamp is one second later than the moment tested, because
    // clock tasks compare only the dates of the two. In the row before it the stamp lies on the
    // next day, which blocks the start.
    for (const Case& c : cases) EXPECT_EQ(IsTaskDue(c.task, c.now), c.due) << c.what;
}

TEST(TaskCaptionTest, FourKinds) {
    const DateTime listed = At(1, 9, 0, 0);
    ScheduledTask timer = TimerTask(listed, MakeTime(1, 0, 0));
    // One second of the hour has passed: 3600 - 1 = 3599 seconds, or 0:59:59.
    EXPECT_EQ(GetTaskCaption(timer, At(1, 9, 0, 1)),
              "Выгрузка файлов через 0:59:59 из 1:00:00 (вариант настроек \"Прайс\")");
    // 3605 seconds have passed since the stamp, so 3600 - 3605 = -5 remain.
    EXPECT_EQ(GetTaskCaption(timer, At(1, 10, 0, 5)),
              "Выгрузка файлов через 0:00:05 из 1:00:00 (вариант настроек \"Прайс\")")
        << "overdue time is shown without its sign";
    // The date form shows the hour without a leading zero, but the day and month with one.
    EXPECT_EQ(GetTaskCaption(DateTask(MakeTime(7, 5, 0), MakeDate(2024, 3, 5), listed), listed),
              "Выгрузка файлов в 7:05:00 05.03.2024 (вариант настроек \"Прайс\")");
    EXPECT_EQ(GetTaskCaption(WeekdayTask(MakeTime(10, 0, 0), {2}, listed), listed),
              "Выгрузка файлов в 10:00:00 (вариант настроек \"Прайс\")");
    // Both states must give the same text, whatever the mode of the task.
    for (TaskState s : {TaskState::Running, TaskState::Finished}) {
        timer.state = s;
        EXPECT_EQ(GetTaskCaption(timer, listed), "Выполнение формирования файлов  (вариант настроек \"Прайс\")");
    }
    // The loop left the task finished, so the running text is still expected, now with empty
    // quotes.
    timer.name.clear();
    EXPECT_EQ(GetTaskCaption(timer, listed), "Выполнение формирования файлов  (вариант настроек \"\")");
}

// Holds one list, one clock and the record of starts, built anew for each test.
class TaskListTest : public ::testing::Test {
protected:
    TaskListModel list;
    // Starts on Monday at 9:00; tasks stamped with clock.Now() count from whatever moment is set
    // when they are built.
    platform::FixedClock clock{At(1, 9, 0, 0)};
    std::vector<int> started;  // ids in the order started
    // Given to every start; a test changes it between ticks to play a refused start.
    TaskListModel::StartAnswer answer = TaskListModel::StartAnswer::Started;

    // The suffix doubles as the display name, since these tests tell tasks apart by suffix.
    ScheduledTask Named(ScheduledTask t, const std::string& suffix) {
        t.suffix = suffix;
        t.name = suffix;
        return t;
    }
    void Tick() {
        list.Walk(clock, [this](const ScheduledTask& t) {
            started.push_back(t.id);
            return answer;
        });
    }
    // The suffix has to be listed, because the position found is used directly as an index.
    int IdOf(const std::string& suffix) { return list.Items()[list.IndexOfSuffix(suffix)].id; }
    TaskState StateOf(const std::string& suffix) { return list.Items()[list.IndexOfSuffix(suffix)].state; }
};

TEST_F(TaskListTest, WalkPassesRunningStartsDueAndClearsFinished) {
    // A and B have a zero period and are due at once, while C would be due only at 11:00.
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "A"),
               Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "B"),
               Named(TimerTask(clock.Now(), MakeTime(2, 0, 0)), "C")});
    const int a = IdOf("A"), b = IdOf("B");
    Tick();
    EXPECT_EQ(started, (std::vector<int>{a, b})) << "due tasks start on the same tick, C is not due";
    EXPECT_EQ(StateOf("A"), TaskState::Running);

    // A finished single run leaves; the item moving into its place is looked
    // at on the same tick. B is running and is passed.
    started.clear();
    ASSERT_TRUE(list.TaskFinished(a));
    Tick();
    // A had MultiExec off, so the walk erased it instead of making it idle.
    EXPECT_EQ(list.IndexOfSuffix("A"), -1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(StateOf("B"), TaskState::Running);
}

// A is already running when B joins the list behind it; the walk has to pass A and still reach B
// on the same tick.
TEST_F(TaskListTest, RunningTaskAboveADueOneDoesNotHoldItBack) {
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "A")});
    Tick();
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "A"),
               Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "B")});
    EXPECT_EQ(StateOf("A"), TaskState::Running) << "a rebuild never changes a running task";
    started.clear();
    Tick();
    EXPECT_EQ(started, std::vector<int>{IdOf("B")});
}

// The period runs from start to start, which the stamp set by Walk has to show for both a short
// and a long run.
TEST_F(TaskListTest, RepeatedTimerTaskStartsOnePeriodAfterThePreviousStart) {
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(1, 0, 0), true), "T")});
    const int id = IdOf("T");
    clock.Set(At(1, 10, 0, 0));
    Tick();
    ASSERT_EQ(started.size(), 1u);
    // A short run ends at 10:05; the next start comes at 11:00, not 11:05.
    clock.Set(At(1, 10, 5, 0));
    list.TaskFinished(id);
    // This tick only makes the task idle: 5 of the 60 minutes since the 10:00 start have passed.
    Tick();
    EXPECT_EQ(StateOf("T"), TaskState::Idle);
    clock.Set(At(1, 10, 59, 59));
    Tick();
    EXPECT_EQ(started.size(), 1u);
    // Exactly one hour after the stamp of 10:00, so the second start is due and moves the stamp to
    // 11:00.
    clock.Set(At(1, 11, 0, 0));
    Tick();
    EXPECT_EQ(started.size(), 2u);
    // A run longer than the period: the task starts on the tick that finds
    // it finished.
    clock.Set(At(1, 13, 30, 0));
    Tick();
    EXPECT_EQ(started.size(), 2u) << "still running";
    // At 13:30 two and a half hours have passed since the 11:00 stamp, so a single tick makes the
    // task idle and starts it again.
    list.TaskFinished(id);
    Tick();
    EXPECT_EQ(started.size(), 3u);
}

// The Monday start sets the stamp to Tuesday 10:00, and that date blocks every further start on
// Monday.
TEST_F(TaskListTest, RepeatedClockTaskRunsOnceADay) {
    list.Fill({Named(WeekdayTask(MakeTime(10, 0, 0), {2, 3}, clock.Now(), true), "W")});
    const int id = IdOf("W");
    clock.Set(At(1, 10, 0, 0));
    Tick();
    clock.Set(At(1, 10, 1, 0));
    list.TaskFinished(id);
    Tick();
    Tick();
    clock.Set(At(1, 23, 59, 59));
    Tick();
    EXPECT_EQ(started.size(), 1u) << "not again on Monday";
    // A rebuild (another schedule started) does not let it run again today.
    ScheduledTask again = Named(WeekdayTask(MakeTime(10, 0, 0), {2, 3}, clock.Now(), true), "W");
    // The new task is stamped Monday 23:59:59, earlier than the Tuesday stamp already held, so
    // Fill keeps the held one.
    list.Fill({again});
    Tick();
    EXPECT_EQ(started.size(), 1u);
    // Box 3 is Tuesday, and both the stamp's date and the set time are now reached.
    clock.Set(At(2, 10, 0, 0));
    Tick();
    EXPECT_EQ(started.size(), 2u) << "Tuesday";
}

// The callback is reached on both ticks, so two ids are recorded although only the second attempt
// leaves the task running.
TEST_F(TaskListTest, DeferredTaskStaysIdleAndIsTriedAgain) {
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "A")});
    answer = TaskListModel::StartAnswer::Deferred;
    Tick();
    EXPECT_EQ(StateOf("A"), TaskState::Idle);
    answer = TaskListModel::StartAnswer::Started;
    Tick();
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(StateOf("A"), TaskState::Running);
}

TEST_F(TaskListTest, StoppedScheduleLeavesAndItsRunsEndChangesNothing) {
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "A"),
               Named(TimerTask(clock.Now(), MakeTime(9, 0, 0)), "B")});
    Tick();
    const int a = IdOf("A");
    // B is matched by "b" and keeps its first spelling and its id, while A is dropped although it
    // is still running.
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(9, 0, 0)), "b")});  // A stopped; suffixes ignore case
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items()[0].suffix, "B");
    // The late report finds no task with that id, and the state of B must stay as it was.
    EXPECT_FALSE(list.TaskFinished(a));
    EXPECT_EQ(list.Items()[0].state, TaskState::Idle);
    // Started again: a new item with a new id.
    list.Fill({Named(TimerTask(clock.Now(), MakeTime(9, 0, 0)), "B"),
               Named(TimerTask(clock.Now(), MakeTime(0, 0, 0)), "A")});
    // The ids go on counting: A had 1 and B has 2, so the A listed again gets 3.
    EXPECT_NE(IdOf("A"), a);
}

TEST(ReadScheduledTasksTest, StartedSchedulesWithTheirVariantNames) {
    // The sections cover a named variant, a schedule that is off, and one with a lower-case
    // section name, a start flag of 2 and no "Common_" section.
    const std::string file = platform::ToCp1251(
        "[Common_Osnovnoy]\r\nVariant=Основной\r\n"
        "[Schedule_Osnovnoy]\r\nSchedulStart=1\r\nUseTime=0\r\nUseTimer=1\r\nTimerSet=30.12.1899 0:30:00\r\n"
        "[Schedule_Off]\r\nSchedulStart=0\r\n"
        "[schedule_Sklad]\r\nSchedulStart=2\r\nD2=0\r\nMultiExec=1\r\nTimeSet=01.01.2024 7:15:00\r\n"
        "DateSetChecked=1\r\nDateSet=05.03.2024\r\n");
    const platform::ProfileIni ini = platform::ProfileIni::FromBytes(file);
    platform::FixedClock clock(At(1, 9, 0, 0));
    const std::vector<ScheduledTask> tasks = ReadScheduledTasks(ini, clock);
    // Only "Schedule_Off" is left out; a start flag of 2 counts as on.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].suffix, "Osnovnoy");
    EXPECT_EQ(tasks[0].name, "Основной");
    EXPECT_TRUE(tasks[0].UseTimer);
    // The file stores the period with a date in front, and only the time part matters.
    EXPECT_EQ(tasks[0].TimerSet.TimePart(), MakeTime(0, 30, 0));
    EXPECT_EQ(tasks[0].stamp, clock.Now());
    EXPECT_EQ(tasks[1].suffix, "Sklad");
    EXPECT_EQ(tasks[1].name, "") << "no Common_ section";
    // D2 is stored as 0 and maps to index 1; D1 is missing and keeps its default of on.
    EXPECT_FALSE(tasks[1].days[1]);
    EXPECT_TRUE(tasks[1].days[0]);
    EXPECT_TRUE(tasks[1].MultiExec);
    EXPECT_TRUE(tasks[1].DateSetChecked);
    EXPECT_EQ(tasks[1].DateSet.DatePart(), MakeDate(2024, 3, 5));
    EXPECT_EQ(tasks[1].TimeSet.TimePart(), MakeTime(7, 15, 0));
}

}  // namespace
}  // namespace kestrel
