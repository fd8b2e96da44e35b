// Local dates and times: the fixed text forms of files and logs, the day-count
// form the scheduler compares, and a clock that tests can set.
//
// Text forms are those of a Russian system: short date "dd.MM.yyyy", long time
// "H:mm:ss". The day count is the number of days since 30.12.1899 00:00 with the
// time of day as the fraction (for days before that date the fraction still adds
// time: -1.25 is 29.12.1899 6:00:00).
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A local calendar date and time of day, no time zone. The default value is
// 30.12.1899 0:00:00, day 0 of the day count.
struct DateTime {
    int year = 1899;
    int month = 12;   // 1..12
    int day = 30;     // 1..31
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..59
    int millisecond = 0;  // 0..999

    auto operator<=>(const DateTime&) const = default;

    // Date with midnight / 30.12.1899 with this time of day.
    DateTime DatePart() const;
    DateTime TimePart() const;
};

// True when every field is in range (year 1..9999, a real day of the month).
bool IsValid(const DateTime& value);
DateTime MakeDate(int year, int month, int day);
DateTime MakeTime(int hour, int minute, int second, int millisecond = 0);

// 1 = Sunday, 2 = Monday ... 7 = Saturday.
int DayOfWeek(const DateTime& value);

// "dd.MM.yyyy", e.g. "05.03.2024".
std::string FormatDate(const DateTime& value);
// "H:mm:ss", e.g. "7:05:09".
std::string FormatTime(const DateTime& value);
// Date, a blank and the time; the time is left out when it is exactly midnight.
std::string FormatDateTime(const DateTime& value);

// Reads "d.M.yyyy", "H:mm[:ss]", or both separated by blanks. Day, month and hour
// take one or two digits; a year of one or two digits is taken within fifty
// years of the current year (the system clock's, or the given clock's, below).
// Blanks around the text are ignored. A time alone gives the date 30.12.1899, a
// date alone midnight. Anything else, or a field out of range, gives nothing.
std::optional<DateTime> ParseDateTime(std::string_view text);

// The day-count form and back (to the nearest millisecond).
double ToDayCount(const DateTime& value);
DateTime FromDayCount(double days);

// Seconds since 1970-01-01 00:00 of a local date-time read as UTC, and back.
// (Local/UTC conversion is the clock's business.)
std::int64_t ToUnixSeconds(const DateTime& value);
DateTime FromUnixSeconds(std::int64_t seconds);

// Adds a number of seconds (may be negative), keeping milliseconds.
DateTime AddSeconds(const DateTime& value, std::int64_t seconds);

// Where code that needs "now" asks.
class Clock {
public:
    virtual ~Clock() = default;
    // The local date and time.
    virtual DateTime Now() const = 0;
    // Seconds since the Unix epoch (UTC).
    virtual std::int64_t UnixNow() const = 0;
};

// The system's clock and time zone.
class SystemClock final : public Clock {
public:
    DateTime Now() const override;
    std::int64_t UnixNow() const override;
    // One shared instance for code that is given no clock.
    static const SystemClock& Instance();
};

// A clock that stands still until told otherwise. Its local time is its Unix
// time plus utcOffsetSeconds. Safe to read from several threads while set.
class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime local = MakeDate(2024, 1, 1), int utcOffsetSeconds = 0);
    DateTime Now() const override;
    std::int64_t UnixNow() const override;
    void Set(const DateTime& local);
    void Advance(std::int64_t seconds);

private:
    mutable std::mutex mutex_;
    DateTime now_;
    int offset_;
};

// ParseDateTime with two-digit years taken near the clock's current year.
std::optional<DateTime> ParseDateTime(std::string_view text, const Clock& clock);

}  // namespace platform
