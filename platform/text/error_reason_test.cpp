#include "platform/text/error_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

TEST(RussianReason, CommonReasonsInOurWordsTheSystemsKept) {
    const std::pair<int, const char*> cases[] = {
        {EACCES, "нет доступа"},   {EPERM, "нет доступа"},          {EROFS, "только для чтения"},
        {ENOSPC, "диск заполнен"}, {ENOENT, "не найден"},           {EEXIST, "уже существует"},
        {ENOTDIR, "не является папкой"}, {EISDIR, "является папкой"},
    };
    for (const auto& [err, words] : cases) {
        SCOPED_TRACE(err);
        EXPECT_EQ(RussianReason(err), std::string(words) + " (" + std::strerror(err) + ")");
        EXPECT_EQ(RussianReason(std::error_code(err, std::system_category())),
                  std::string(words) + " (" + std::strerror(err) + ")");
    }
    // Others as the system says them; no error, nothing.
    EXPECT_EQ(RussianReason(EIO), std::strerror(EIO));
    EXPECT_EQ(RussianReason(std::error_code()), "");
}

}  // namespace
}  // namespace platform
