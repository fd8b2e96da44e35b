/*
 * Builds the text of log lines without their line end. The clock overload reads the time once and
 * hands it on, so date and time belong to the same moment even around midnight.
 */
#include "kestrel/core/stage/run_log_lines.h"

namespace kestrel {

std::string LogLine(const platform::Clock& clock, std::string_view text, bool crFirst) {
    return LogLine(clock.Now(), text, crFirst);
}

std::string LogLine(const platform::DateTime& now, std::string_view text, bool crFirst) {
    std::string line = crFirst ? "\r" : "";
    line += platform::FormatDate(now);
    line += ' ';
    line += platform::FormatTime(now);
    // No blank is added here, so the text must bring its own gap after the time.
    line += text;
    return line;
}

std::string RunStartText(std::string_view variant) {
    return "  Начало формирования sql-файлов [" + std::string(variant) + "]";
}

std::string RunEndText(std::string_view variant) {
    return "  Окончание формирования sql-файлов [" + std::string(variant) + "]";
}

std::string WrittenFileText(int number) { return "  Записан файл upload_" + std::to_string(number) + ".sql!"; }

}  // namespace kestrel
