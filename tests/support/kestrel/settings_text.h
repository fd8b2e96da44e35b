// The settings tests' helpers: file text in the settings file's form, fixed
// dates and a fixed clock.
#pragma once

#include <string>
#include <vector>

#include "platform/text/cp1251.h"
#include "platform/text/date_time.h"

namespace kestrel::testing {

using platform::DateTime;
using platform::FixedClock;
using platform::MakeDate;
using platform::MakeTime;

// File bytes from UTF-8 lines: Windows-1251, CR LF.
inline std::string WindowsText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return platform::ToCp1251(text);
}

inline DateTime At(int y, int mo, int d, int h, int mi, int s) {
    DateTime t = MakeDate(y, mo, d);
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

inline const FixedClock& TestClock() {
    static const FixedClock clock(At(2026, 12, 17, 9, 5, 7));
    return clock;
}

}  // namespace kestrel::testing
