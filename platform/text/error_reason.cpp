/*
 * Turns an error code into a Russian phrase, with the message of its own category in brackets. The
 * number picks a phrase first; the category then decides whether that phrase applies, and errno
 * values without one fall back to a numbered text.
 */
#include "platform/text/error_reason.h"

#include <cerrno>
#include <string>

namespace platform {

std::string RussianReason(std::error_code code) {
    // The value 0 means success in the standard's categories, so there is no reason to give.
    if (!code) return {};
    const char* ours = nullptr;
    // Looks at the number alone. Another category may use the same number for something else, so
    // the phrase must not be used before the category test below.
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
        case ENOTEMPTY: ours = "папка не пуста"; break;
        case EFBIG: ours = "файл слишком велик"; break;
        case ENAMETOOLONG: ours = "слишком длинное имя"; break;
        case ELOOP: ours = "слишком много символических ссылок"; break;
        case EMFILE:
        case ENFILE: ours = "открыто слишком много файлов"; break;
        case EBUSY:
        case ETXTBSY: ours = "занят другой программой"; break;
        case EXDEV: ours = "на другом устройстве"; break;
        case EIO: ours = "ошибка ввода-вывода"; break;
        case ENOMEM: ours = "недостаточно памяти"; break;
        case EINVAL: ours = "недопустимый параметр"; break;
        case ECONNREFUSED: ours = "соединение отклонено"; break;
        case ECONNRESET: ours = "соединение сброшено"; break;
        case ETIMEDOUT: ours = "время ожидания истекло"; break;
        case EHOSTUNREACH:
        case ENETUNREACH: ours = "узел сети недоступен"; break;
        default: break;
    }
    // The generic and the system category share the numbers on this system.
    const bool errnoCategory = code.category() == std::generic_category() || code.category() == std::system_category();
    // Another kind (a stream's, a library's): its number in our words, its
    // own text kept as detail.
    if (!errnoCategory)
        return "ошибка " + std::string(code.category().name()) + " " + std::to_string(code.value()) + " (" +
               code.message() + ")";
    // The number is kept because the words alone would not tell such errors apart.
    if (!ours) return "системная ошибка " + std::to_string(code.value()) + " (" + code.message() + ")";
    return std::string(ours) + " (" + code.message() + ")";
}

}  // namespace platform
