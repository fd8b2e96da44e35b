// The lines a run writes to its log: date, time and text, and the texts that
// open and close a run's lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/date_time.h"

namespace kestrel {

// A log line: date, a blank, time, then text; a lone CR in front when asked.
std::string LogLine(const platform::Clock& clock, std::string_view text, bool crFirst = false);
// The same at the moment given.
std::string LogLine(const platform::DateTime& at, std::string_view text, bool crFirst = false);
inline constexpr std::string_view kLogSeparator = "  =================================================";
std::string RunStartText(std::string_view variant);
std::string RunEndText(std::string_view variant);
// "  Записан файл upload_<number>.sql!"
std::string WrittenFileText(int number);
// A run stopped before its files were kept.
inline constexpr std::string_view kRunStoppedText = "  Выполнение остановлено, новые файлы не сохранены!";

}  // namespace kestrel
