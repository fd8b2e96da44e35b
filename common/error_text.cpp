/*
 * Turns a caught exception into the Russian sentence shown to the user. ErrorText tries the known
 * error types in turn with dynamic_cast; the first match builds a text from the error's path and
 * kind, and WithReason adds the system's reason where there is one. The order matters:
 * filesystem_error derives from system_error, so the general test must come later or the path
 * would be lost. Anything unrecognised falls back to its own what().
 */
#include "common/error_text.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "platform/text/error_reason.h"
#include "platform/files/folders.h"
#include "platform/files/profile_ini.h"
#include "platform/files/atomic_file.h"

namespace common {

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// A zero code means there is no reason to give, so the text then stays without a colon.
std::string WithReason(std::string text, std::error_code code) {
    if (code) text += ": " + platform::RussianReason(code);
    return text;
}

}  // namespace

std::string ErrorText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        if (e->path1().empty()) return WithReason("Ошибка работы с файлами", e->code());
        std::string text = "Ошибка работы с файлом или папкой " + Quoted(e->path1());
        if (!e->path2().empty()) text += " (" + Quoted(e->path2()) + ")";
        return WithReason(std::move(text), e->code());
    }
    if (const auto* e = dynamic_cast<const platform::FolderError*>(&error)) {
        using K = platform::FolderError::Kind;
        // NotAFolder and Unsafe say everything in the sentence itself, so their code is not used;
        // Other leaves the switch for what().
        switch (e->kind()) {
            case K::CannotCreate: return WithReason("Не удалось создать папку " + Quoted(e->path()), e->code());
            case K::CannotReach: return WithReason("Нет доступа к папке " + Quoted(e->path()), e->code());
            case K::NotAFolder: return Quoted(e->path()) + " не является папкой";
            case K::Unsafe:
                return "Временная папка " + Quoted(e->path()) +
                       " небезопасна (это ссылка, она принадлежит другому пользователю или открыта другим)";
            case K::Other: break;
        }
        return error.what();
    }
    // A settings file in another encoding says so itself, with what to do.
    if (dynamic_cast<const platform::ProfileIniEncodingError*>(&error)) return error.what();
    if (const auto* e = dynamic_cast<const platform::ProfileIniError*>(&error)) {
        // Without a path the sentence below would have no file to name, so the error's own message
        // is kept.
        if (e->path().empty()) return error.what();
        return WithReason(std::string(e->saving() ? "Не удалось сохранить файл настроек "
                                                   : "Не удалось прочитать файл настроек ") +
                              Quoted(e->path()),
                          e->code());
    }
    // The code here is a plain number, so it needs the generic category to become an error_code
    // that WithReason accepts.
    if (const auto* e = dynamic_cast<const platform::FileWriteError*>(&error)) {
        return WithReason(std::string(e->creating() ? "Не удалось создать файл " : "Не удалось записать файл ") +
                              Quoted(e->path()),
                          std::error_code(e->code(), std::generic_category()));
    }
    if (const auto* e = dynamic_cast<const std::system_error*>(&error))
        return WithReason("Системная ошибка", e->code());
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Не хватает памяти";
    return error.what();
}

}  // namespace common
