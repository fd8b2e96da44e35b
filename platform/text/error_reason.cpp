#include "platform/text/error_reason.h"

#include <cerrno>

namespace platform {

std::string RussianReason(std::error_code code) {
    if (!code) return {};
    const char* ours = nullptr;
    switch (code.value()) {
        case EACCES:
        case EPERM: ours = "нет доступа"; break;
        case EROFS: ours = "только для чтения"; break;
        case ENOSPC:
        case EDQUOT: ours = "диск заполнен"; break;
        case ENOENT: ours = "не найден"; break;
        case EEXIST: ours = "уже существует"; break;
        case ENOTDIR: ours = "не является папкой"; break;
        case EISDIR: ours = "является папкой"; break;
        default: break;
    }
    // The generic and the system category share the numbers on this system.
    const bool errnoCategory = code.category() == std::generic_category() || code.category() == std::system_category();
    if (!ours || !errnoCategory) return code.message();
    return std::string(ours) + " (" + code.message() + ")";
}

}  // namespace platform
