#include "platform/text/error_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <string>

namespace platform {
namespace {

TEST(RussianReason, CommonReasonsInOurWordsTheSystemsKept) {
    const std::pair<int, const char*> cases[] = {
        {EACCES, "нет доступа"},   {EPERM, "нет доступа"},          {EROFS, "только для чтения"},
        {ENOSPC, "диск заполнен"}, {ENOENT, "не найден"},           {EEXIST, "уже существует"},
        {ENOTDIR, "не является папкой"}, {EISDIR, "является папкой"}, {EFBIG, "файл слишком велик"},
        {EIO, "ошибка ввода-вывода"},    {ECONNREFUSED, "соединение отклонено"},
    };
    for (const auto& [err, words] : cases) {
        SCOPED_TRACE(err);
        EXPECT_EQ(RussianReason(err), std::string(words) + " (" + std::strerror(err) + ")");
        EXPECT_EQ(RussianReason(std::error_code(err, std::system_category())),
                  std::string(words) + " (" + std::strerror(err) + ")");
    }
    // Other system errors by their number, the system's text kept; no error,
    // nothing.
    EXPECT_EQ(RussianReason(EPROTO), "системная ошибка " + std::to_string(EPROTO) + " (" + std::strerror(EPROTO) + ")");
    EXPECT_EQ(RussianReason(std::error_code()), "");
    // An error of another kind (a stream's) by its kind and number, its text kept.
    const std::error_code stream = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(RussianReason(stream), "ошибка iostream " + std::to_string(stream.value()) + " (" + stream.message() + ")");
}

}  // namespace
}  // namespace platform
