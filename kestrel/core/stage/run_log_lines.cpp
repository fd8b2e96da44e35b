#include "kestrel/core/stage/run_log_lines.h"

namespace kestrel {

std::string LogLine(const platform::Clock& clock, std::string_view text, bool crFirst) {
    const platform::DateTime now = clock.Now();
    std::string line = crFirst ? "\r" : "";
    line += platform::FormatDate(now);
    line += ' ';
    line += platform::FormatTime(now);
    line += text;
    return line;
}

std::string RunStartText(std::string_view variant) {
    return "  Начало формирования sql-файлов [" + std::string(variant) + "]";
}

std::string RunEndText(std::string_view variant) {
    return "  Окончание формирования sql-файлов [" + std::string(variant) + "]";
}

}  // namespace kestrel
