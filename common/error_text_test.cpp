/*
 * Provokes real failures and throws constructed ones, then compares the text ErrorText gives for
 * each. TextOf runs a callable, catches what it throws and returns the message, so a test reads as
 * a call and its expected text. Where part of the reason is worded by the system, the tests check
 * only the start and a fragment, or build the expected text from the same category message.
 */
#include "common/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/files/folders.h"
#include "platform/files/profile_ini.h"
#include "platform/files/atomic_file.h"
#include "tests/support/test_support.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// The message a failed call gives the user.
template <typename F>
std::string TextOf(F call) {
    try {
        call();
    } catch (const std::exception& e) {
        return ErrorText(e);
    }
    // Matches no expected text, so a call that unexpectedly succeeds fails its test.
    return "<no error>";
}

// Faults that hold for every user: a file where a folder should be, a folder
// that is missing.
TEST(ErrorText, FileSystemFailuresInRussianWithPathAndReason) {
    TempDir dir;
    const fs::path file = dir / "plain";
    WriteFile(file, "x");
    // The open bracket starts the system's own message, which can vary, so the comparison stops
    // there.
    const std::string notFolder = "не является папкой (";

    const std::string created = TextOf([&] { fs::create_directories(file / "sub"); });
    EXPECT_TRUE(created.starts_with("Ошибка работы с файлом или папкой \"" + (file / "sub").string() + "\": "))
        << created;
    EXPECT_NE(created.find(notFolder), std::string::npos) << created;
    EXPECT_EQ(created.find("filesystem error"), std::string::npos) << created;

    // Compared whole, because this kind is reported without a reason.
    EXPECT_EQ(TextOf([&] { platform::EnsurePrivateFolder(file); }),
              "\"" + file.string() + "\" не является папкой");
    // The folder named is "a", the first level that cannot be made, not the full path asked for.
    const std::string nested = TextOf([&] { platform::EnsurePrivateFolder(file / "a" / "b"); });
    EXPECT_TRUE(nested.starts_with("Не удалось создать папку \"" + (file / "a").string() + "\": ")) << nested;
    EXPECT_NE(nested.find(notFolder), std::string::npos) << nested;
    const std::string listed = TextOf([&] { platform::ListFolderSorted(dir / "missing"); });
    EXPECT_TRUE(listed.starts_with("Нет доступа к папке \"" + (dir / "missing").string() + "\": не найден ("))
        << listed;

    // The parent folder is missing, yet building and filling the settings must still work: the
    // expected text is the one for a failed save, not a failed read.
    const fs::path ini = dir / "missing" / "OrvalisSQLFiles.ini";
    const std::string saved = TextOf([&] {
        platform::ProfileIni settings(ini);
        settings.WriteString("Common_A", "Variant", "A");
        settings.Save();
    });
    EXPECT_TRUE(saved.starts_with("Не удалось сохранить файл настроек \"" + ini.string() + "\": не найден ("))
        << saved;
    const std::string read = TextOf([&] { platform::ProfileIni settings(dir.path()); });
    EXPECT_TRUE(read.starts_with("Не удалось прочитать файл настроек \"" + dir.path().string() + "\": "))
        << read;

    // A settings file in UTF-16: the layer's own Russian text.
    const fs::path unicode = dir / "OrvalisMonitor.ini";
    // The length 8 is needed because the text holds NUL bytes: without it the string would end
    // after three bytes, FF FE and the bracket. FF FE is the UTF-16 little-endian byte order mark.
    WriteFile(unicode, std::string("\xFF\xFE[\0S\0]\0", 8));
    EXPECT_EQ(TextOf([&] { platform::ProfileIni settings(unicode); }),
              "Файл настроек \"" + unicode.string() + "\" записан не в кодировке Windows-1251 (UTF-16) и не может быть "
              "прочитан. Сохраните его в кодировке Windows-1251 или удалите.");

    // Messages of our own pass unchanged.
    EXPECT_EQ(TextOf([] { throw std::runtime_error("Файл не найден: x.csv"); }), "Файл не найден: x.csv");
}

// The file layer's own errors and the system's: the reason in Russian, never
// the English text they carry.
TEST(ErrorText, WriteAndSystemFailuresInRussian) {
    TempDir dir;
    const fs::path file = dir / "missing" / "order.html";
    // The missing folder is reported as a failed write, not a failed creation: this error leaves
    // creating() false.
    const std::string created = TextOf([&] { platform::ReplaceFileContents(file, "x"); });
    EXPECT_TRUE(created.starts_with("Не удалось записать файл \"" + file.string() + "\": не найден (")) << created;
    EXPECT_EQ(created.find("Cannot write"), std::string::npos) << created;

    EXPECT_EQ(TextOf([&] { throw platform::FileWriteError(dir / "a.sql", "writing failed", ENOSPC); }),
              "Не удалось записать файл \"" + (dir / "a.sql").string() + "\": диск заполнен (" +
                  std::generic_category().message(ENOSPC) + ")");
    // The final true sets creating(), which changes the verb from the previous case.
    EXPECT_EQ(TextOf([&] { throw platform::FileWriteError(dir / "b.sql", "cannot create the file", EACCES, true); }),
              "Не удалось создать файл \"" + (dir / "b.sql").string() + "\": нет доступа (" +
                  std::generic_category().message(EACCES) + ")");
    // The "open" given to the exception must not show up in the text.
    EXPECT_EQ(TextOf([] { throw std::system_error(EACCES, std::generic_category(), "open"); }),
              "Системная ошибка: нет доступа (" + std::generic_category().message(EACCES) + ")");
    EXPECT_EQ(TextOf([] { throw std::bad_alloc(); }), "Не хватает памяти");
}

}  // namespace
}  // namespace common
