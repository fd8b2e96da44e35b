#include "kestrel/core/stage/run_messages.h"

#include "kestrel/core/readers/price_list.h"

namespace kestrel {

std::string SkippedRowsNote(int count) {
    return "Пропущено строк без артикула: " + std::to_string(count) + ".";
}

std::string UnreadLinesNote() {
    return "Прочитано только " + std::to_string(kDefaultLastTextLine) +
           " строк файла, остальные строки не прочитаны: укажите № последней строки файла.";
}

}  // namespace kestrel
