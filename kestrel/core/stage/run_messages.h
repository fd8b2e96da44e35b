// What a run says to the user: the messages of the preparation's report and
// of the run itself, and the captions of their boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/stage/program_title.h"

namespace kestrel {

// Messages of the preparation's report, in the order of the checks.
inline constexpr std::string_view kNoInputFileMessage = "Не указан входной файл данных!";
inline constexpr std::string_view kInputFileMissingMessage = "Входной файл данных не существует!";
inline constexpr std::string_view kBadInputFormatMessage = "Неверный формат входного файла!";
inline constexpr std::string_view kPictureFolderMissingMessage = "Каталог с картинками не существует!";
inline constexpr std::string_view kPictureOutFolderMissingMessage =
    "Каталог для записи обработанных файлов изображений не существует!";
inline constexpr std::string_view kSqlOutFolderMissingMessage = "Каталог для записи SQL-файлов не существует!";
inline constexpr std::string_view kSameFoldersMessage =
    "Каталоги исходных и обработанных изображений не должны совпадать!";
inline constexpr std::string_view kPicturesOnlyNeedsLocalMessage =
    "Для обработки только изображений установите на странице \"Основные\" порядок загрузки данных в "
    "локальный каталог!";
inline constexpr std::string_view kNoFtpAddressMessage = "Не указан адрес ftp!";
inline constexpr std::string_view kNoFtpLoginMessage = "Не указан логин ftp!";
inline constexpr std::string_view kNoFtpPasswordMessage = "Не указан пароль ftp!";
inline constexpr std::string_view kLogoMissingMessage = "Файл-логотип не найден!";
inline constexpr std::string_view kInputInClearedFolderMessage =
    "Входной файл данных не должен находиться в очищаемом каталоге для записи SQL-файлов!";
inline constexpr std::string_view kLogoInClearedFolderMessage =
    "Файл-логотип не должен находиться в очищаемом каталоге для записи SQL-файлов!";
inline constexpr std::string_view kStagingNotClearedMessage =
    "Не удалось очистить временный каталог для копирования файлов на ftp: ";

// Messages and questions of the run.
inline constexpr std::string_view kPicturesDoneMessage = "Обработка изображений завершена!";
inline constexpr std::string_view kYmlPermissionQuestion =
    "Использование контента Яндекс.Маркет требует разрешения владельца сайта.\r\nВы получили разрешение?";
inline constexpr std::string_view kFtpUploadFailedMessage = "Неудачная попытка копирования файлов на ftp!";
inline constexpr std::string_view kOpenFolderQuestion =
    "Формирование sql-файлов завершено.\r\nОткрыть каталог с файлами?";
inline constexpr std::string_view kImportDoneMessage = "Импорт данных завершен!";
inline constexpr std::string_view kImportCancelledMessage = "Импорт отменён: sql-файлы не записаны.";
// The clearing of a folder that holds the program's data or the user's home.
inline constexpr std::string_view kClearingProtectedFolderMessage =
    "Каталог для записи SQL-файлов содержит домашний каталог пользователя или данные программы: очищать его "
    "нельзя! Снимите флажок \"Очищать каталог перед выполнением обработки данных\" или укажите другой каталог.";
// A YML input file inside the program's own work folder, which the reading empties.
inline constexpr std::string_view kInputInWorkFolderMessage =
    "Входной файл не может лежать в рабочем каталоге программы!";
inline constexpr std::string_view kNetworkUnavailableMessage = "Unable to get access to WinInet.Dll";

// Captions of the boxes, and the title of the preview's mark column.
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kConfirmCaption = "Confirm";
inline constexpr std::string_view kKestrelCaption = "Kestrel";
inline constexpr std::string_view kOrvalisCaption = "Orvalis";
// Caption of the delivery's plain message boxes: the application title.
inline constexpr std::string_view kDeliveryCaption = kProgramTitle;
inline constexpr std::string_view kPreviewMarkTitle = "Пометка";

// Lines added to the final message (or logged) for what a run left out.
std::string SkippedRowsNote(int count);
std::string UnreadLinesNote();
// What a run did to the store's prices: the rows of an update whose blank
// price cell left the store's price as it was, the rows whose price text
// became 0, and the rows of an insert whose price cell was blank or missing
// (0 written); `rows` holds the first of them (at most kNotedRows) by number.
inline constexpr std::size_t kNotedRows = 10;
std::string KeptPricesNote(int count, const std::vector<int>& rows);
std::string ZeroPricesNote(int count, const std::vector<int>& rows);
std::string NoPriceNote(int count, const std::vector<int>& rows);
// The picture copies that could not be made or finished (none of them left
// as a file): how many, the first one's file name and the reason.
std::string SkippedCopiesNote(int count, const std::string& first, const std::string& reason);

// The question that ends a local run: kOpenFolderQuestion with the run's
// notes between its two lines.
std::string OpenFolderQuestion(const std::vector<std::string>& notes);

}  // namespace kestrel
