/*
 * Converts local date-times between calendar fields, text, Unix seconds and the day count from
 * 30.12.1899, and reads the clocks. The arithmetic goes through a day number since 1970 plus
 * milliseconds since midnight: DaysFromCivil and MsOfDay take a value apart, FromDaysAndMs puts
 * one together. Parsing cuts the text at blanks, lets SplitNumbers cut each piece at dots or
 * colons, and checks the ranges last. The make, format and arithmetic functions check no field, so
 * they rely on valid input.
 */
#include "platform/text/date_time.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace platform {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years run from March here: January and February belong to the year before, and the leap day
    // comes last, where it shifts no later month.
    y -= m <= 2;
    // Integer division truncates towards zero; taking off 399 first rounds negative years down,
    // which keeps yoe in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days before the month, counted from March as 0: April is 1, and (153 * 1 + 2) / 5 = 31, the
    // length of March.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing, so that a leap day stays in its own year: day 1460
    // gives (1460 - 1) / 365 = 3, not 4.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

const std::int64_t kDay0 = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m indexes the table and must be 1..12; ParseDate and IsValid test the month before they call.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::int64_t MsOfDay(const DateTime& v) {
    return ((v.hour * 60LL + v.minute) * 60 + v.second) * 1000 + v.millisecond;
}

// Expects 0..86399999: nothing wraps the hours, so a full day would come out as hour 24.
void SetMsOfDay(DateTime& v, std::int64_t ms) {
    v.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    v.second = static_cast<int>(ms % 60);
    ms /= 60;
    v.minute = static_cast<int>(ms % 60);
    v.hour = static_cast<int>(ms / 60);
}

DateTime FromDaysAndMs(std::int64_t days1970, std::int64_t msOfDay) {
    DateTime v;
    CivilFromDays(days1970, v.year, v.month, v.day);
    SetMsOfDay(v, msOfDay);
    return v;
}

// Splits on the separator into runs of 1..maxDigits decimal digits.
bool SplitNumbers(std::string_view s, char sep, std::vector<int>& out, std::vector<int>& widths) {
    out.clear();
    widths.clear();
    std::size_t pos = 0;
    for (;;) {
        std::size_t next = s.find(sep, pos);
        std::string_view part = s.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        // An empty run fails, which rejects "17.12." and doubled separators; the limit of four
        // digits also keeps value from overflowing.
        if (part.empty() || part.size() > 4) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        out.push_back(value);
        widths.push_back(static_cast<int>(part.size()));
        if (next == std::string_view::npos) return true;
        pos = next + 1;
    }
}

bool ParseDate(std::string_view s, int currentYear, DateTime& v) {
    std::vector<int> n, w;
    if (!SplitNumbers(s, '.', n, w) || n.size() != 3 || w[0] > 2 || w[1] > 2) return false;
    int year = n[2];
    if (w[2] <= 2) {
        // Within fifty years of the current year, counted back.
        const int century = currentYear - 50;
        // With 2026 the lower bound is 1976: 75 first becomes 1975, falls below it and moves to
        // 2075, while 76 stays 1976.
        year += century / 100 * 100;
        if (year < century) year += 100;
    }
    v.year = year;
    v.month = n[1];
    v.day = n[0];
    // v is already overwritten when this gives false, so a caller must not use it then.
    return v.month >= 1 && v.month <= 12 && v.year >= 1 && v.year <= 9999 && v.day >= 1 &&
           v.day <= DaysInMonth(v.year, v.month);
}

// Leaves the date fields alone, so that after ParseDate on the same v it adds the time to that
// date.
bool ParseTime(std::string_view s, DateTime& v) {
    std::vector<int> n, w;
    if (!SplitNumbers(s, ':', n, w) || n.size() < 2 || n.size() > 3) return false;
    for (int width : w)
        if (width > 2) return false;
    v.hour = n[0];
    v.minute = n[1];
    v.second = n.size() == 3 ? n[2] : 0;
    v.millisecond = 0;
    // Upper bounds are enough, since SplitNumbers accepts digits only and no sign.
    return v.hour <= 23 && v.minute <= 59 && v.second <= 59;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string TwoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

DateTime DateTime::DatePart() const { return MakeDate(year, month, day); }

DateTime DateTime::TimePart() const { return MakeTime(hour, minute, second, millisecond); }

bool IsValid(const DateTime& v) {
    return v.year >= 1 && v.year <= 9999 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
           v.day <= DaysInMonth(v.year, v.month) && v.hour >= 0 && v.hour <= 23 && v.minute >= 0 &&
           v.minute <= 59 && v.second >= 0 && v.second <= 59 && v.millisecond >= 0 && v.millisecond <= 999;
}

DateTime MakeDate(int year, int month, int day) {
    DateTime v;
    v.year = year;
    v.month = month;
    v.day = day;
    return v;
}

DateTime MakeTime(int hour, int minute, int second, int millisecond) {
    DateTime v;
    v.hour = hour;
    v.minute = minute;
    v.second = second;
    v.millisecond = millisecond;
    return v;
}

int DayOfWeek(const DateTime& v) {
    // 1970-01-01 was a Thursday (5 in this numbering).
    std::int64_t d = DaysFromCivil(v.year, v.month, v.day);
    // The added 7 keeps the remainder from going negative before 1970: 27.12.1969 is d = -5, whose
    // remainder -1 becomes 6, and 6 + 1 = 7 is Saturday.
    return static_cast<int>(((d + 4) % 7 + 7) % 7) + 1;
}

std::string FormatDate(const DateTime& v) {
    std::string year = std::to_string(v.year);
    while (year.size() < 4) year.insert(year.begin(), '0');
    return TwoDigits(v.day) + "." + TwoDigits(v.month) + "." + year;
}

std::string FormatTime(const DateTime& v) {
    return std::to_string(v.hour) + ":" + TwoDigits(v.minute) + ":" + TwoDigits(v.second);
}

std::string FormatDateTime(const DateTime& v) {
    if (MsOfDay(v) == 0) return FormatDate(v);
    return FormatDate(v) + " " + FormatTime(v);
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
    return ParseDateTime(text, SystemClock::Instance());
}

std::optional<DateTime> ParseDateTime(std::string_view text, const Clock& clock) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        std::size_t start = pos;
        while (pos < text.size() && !IsBlank(text[pos])) ++pos;
        if (pos > start) parts.push_back(text.substr(start, pos - start));
    }
    DateTime v;
    if (parts.size() == 1) {
        if (parts[0].find(':') != std::string_view::npos) {
            if (!ParseTime(parts[0], v)) return std::nullopt;
        } else if (!ParseDate(parts[0], clock.Now().year, v)) {
            return std::nullopt;
        }
        return v;
    }
    // The date must come first; the reverse order, or a third piece, ends in nullopt.
    if (parts.size() == 2 && ParseDate(parts[0], clock.Now().year, v) && ParseTime(parts[1], v)) return v;
    return std::nullopt;
}

double ToDayCount(const DateTime& v) {
    const double days = static_cast<double>(DaysFromCivil(v.year, v.month, v.day) - kDay0);
    const double fraction = static_cast<double>(MsOfDay(v)) / kMsPerDay;
    // Before day 0 the fraction moves away from zero, so truncation still finds the day:
    // 29.12.1899 6:00 is -1 - 0.25 = -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

DateTime FromDayCount(double value) {
    // NaN and infinities have no integer value to cast to, so they give day 0.
    if (!std::isfinite(value)) return DateTime{};
    double whole = std::trunc(value);
    std::int64_t days = static_cast<std::int64_t>(whole);
    std::int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (ms >= kMsPerDay) {  // rounded up to the next midnight
        ms -= kMsPerDay;
        days += value >= 0 ? 1 : -1;
    }
    return FromDaysAndMs(days + kDay0, ms);
}

std::int64_t ToUnixSeconds(const DateTime& v) {
    // The time of day is not negative, so dropping the milliseconds rounds down before 1970 too.
    return DaysFromCivil(v.year, v.month, v.day) * 86400 + MsOfDay(v) / 1000;
}

DateTime FromUnixSeconds(std::int64_t seconds) {
    // Rounds down, so that the rest of the day is never negative: -1 gives day -1 and 86399
    // seconds, which is 23:59:59.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    return FromDaysAndMs(days, (seconds - days * 86400) * 1000);
}

DateTime AddSeconds(const DateTime& v, std::int64_t seconds) {
    // Counting in milliseconds carries v's own milliseconds through the sum; the days are then
    // rounded down as in FromUnixSeconds.
    std::int64_t ms = DaysFromCivil(v.year, v.month, v.day) * kMsPerDay + MsOfDay(v) + seconds * 1000;
    std::int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    return FromDaysAndMs(days, ms - days * kMsPerDay);
}

DateTime SystemClock::Now() const {
    timespec ts{};
    // Seconds and milliseconds come from one reading, so they belong to the same instant.
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    time_t t = ts.tv_sec;
    localtime_r(&t, &tm);
    DateTime v;
    v.year = tm.tm_year + 1900;
    v.month = tm.tm_mon + 1;
    v.day = tm.tm_mday;
    v.hour = tm.tm_hour;
    v.minute = tm.tm_min;
    v.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
    v.millisecond = static_cast<int>(ts.tv_nsec / 1'000'000);
    return v;
}

std::int64_t SystemClock::UnixNow() const { return static_cast<std::int64_t>(std::time(nullptr)); }

const SystemClock& SystemClock::Instance() {
    static const SystemClock clock;
    return clock;
}

FixedClock::FixedClock(DateTime local, int utcOffsetSeconds) : now_(local), offset_(utcOffsetSeconds) {}

DateTime FixedClock::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::int64_t FixedClock::UnixNow() const {
    std::lock_guard lock(mutex_);
    // Local time minus the offset is UTC: 10:00 with an offset of 10800 gives 7:00.
    return ToUnixSeconds(now_) - offset_;
}

void FixedClock::Set(const DateTime& local) {
    std::lock_guard lock(mutex_);
    now_ = local;
}

void FixedClock::Advance(std::int64_t seconds) {
    // Held over both the read and the write of now_, so no other update gets lost between them.
    // The mutex is not recursive: calling Now or Set from here would lock it twice.
    std::lock_guard lock(mutex_);
    now_ = AddSeconds(now_, seconds);
}

}  // namespace platform
