/*
 * Puts together the messages that carry values of the run, such as counts, row numbers and
 * reasons. The price notes share RowList for their row numbers. Finished notes have no line end of
 * their own; OpenFolderQuestion adds the breaks when it sets them into its question.
 */
#include "kestrel/core/stage/run_messages.h"

#include "kestrel/core/readers/price_list.h"
#include "kestrel/core/stage/reporter.h"

namespace kestrel {

std::string SkippedRowsNote(int count) {
    return "Пропущено строк без артикула: " + std::to_string(count) + ".";
}

// Takes the number from the reader's own default, so the note stays true when that default
// changes.
std::string UnreadLinesNote() {
    return "Прочитано только " + std::to_string(kDefaultLastTextLine) +
           " строк файла, остальные строки не прочитаны: укажите № последней строки файла.";
}

namespace {

// ": 3, 5, 8" and "..." when there are more rows than numbers.
std::string RowList(int count, const std::vector<int>& rows) {
    // The leading blank is made here because the callers' text stops right after "строки". A count
    // of 12 with rows 3, 5 and 8 gives " 3, 5, 8, ...".
    std::string text;
    for (const int row : rows) text += (text.empty() ? " " : ", ") + std::to_string(row);
    if (count > static_cast<int>(rows.size())) text += ", ...";
    return text;
}

}  // namespace

std::string KeptPricesNote(int count, const std::vector<int>& rows) {
    return "Строк с пустой ценой, цена на сайте оставлена прежней: " + std::to_string(count) + " (строки" +
           RowList(count, rows) + ").";
}

std::string ZeroPricesNote(int count, const std::vector<int>& rows) {
    return "Строк с ценой не числом, записана цена 0: " + std::to_string(count) + " (строки" + RowList(count, rows) +
           ").";
}

std::string NoPriceNote(int count, const std::vector<int>& rows) {
    return "Строк без цены, записана цена 0: " + std::to_string(count) + " (строки" + RowList(count, rows) + ").";
}

std::string SkippedCopiesNote(int count, const std::string& first, const std::string& reason) {
    return "Не записано копий изображений: " + std::to_string(count) + " (первая из них \"" + first + "\": " +
           reason + ").";
}

std::string OpenFolderQuestion(const std::vector<std::string>& notes) {
    const std::string_view question = kOpenFolderQuestion;
    // Splits before the CR LF, which stays with the second part. Each note brings a CR LF in
    // front, so no break is missing or doubled, and without notes the question comes out
    // unchanged.
    const std::size_t split = question.find("\r\n");
    std::string text(question.substr(0, split));
    for (const std::string& n : notes) text += "\r\n" + n;
    text += question.substr(split);
    return text;
}

std::string_view RunStageText(RunStage stage) {
    // Without a default label the compiler can warn when a new stage has no text here.
    switch (stage) {
        case RunStage::Reading:
            return "Чтение прайс-листа...";
        case RunStage::Writing:
            return "Запись sql-файлов...";
        case RunStage::Pictures:
            return "Обработка изображений...";
        case RunStage::Delivery:
            return "Копирование файлов на ftp...";
        case RunStage::Loading:
            return "Загрузка данных на сайте...";
    }
    // Reached only by a value outside the listed stages, which gets an empty text.
    return {};
}

}  // namespace kestrel
