// Price lists and variants shared by the run's tests.
#pragma once

#include <filesystem>
#include <string>

#include "kestrel/core/stage/run_hooks.h"
#include "tests/support/kestrel/fake_steps.h"
#include "kestrel/core/settings/settings.h"
#include "platform/concurrency/waits.h"
#include "platform/text/cp1251.h"

namespace kestrel::testing {

// Five products after a header line, ";"-delimited, in Windows-1251: entities,
// decimal commas, a price of words, a category of letters, a backslash.
inline std::string CsvPriceListUtf8() {
    return "Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
           "A-1;Чайник \"Ветер\";Стальной, 1,5 л;1 250,50;3;7\r\n"
           "B-2;Кружка & блюдце;<b>Фарфор</b>;99;0;abc\r\n"
           "C-3;Ложка;;12,5;10;\r\n"
           "D-4;Вилка 'Люкс';Нержавейка;оптом;2;7\r\n"
           "E-5;Нож\\острый;Кухонный;300;1;12\r\n";
}

// What the end of a run of that list says: its price of words (line 5 of
// the file) was written as 0.
inline const std::string kCsvPriceListNote = "Строк с ценой не числом, записана цена 0: 1 (строки 5).";

// The variant that reads it: article, name, description, price 1, quantity
// and category from columns 1 to 6, two products a file, taken off sale when
// none are in stock; local delivery, no preview.
inline KestrelSettings CsvVariant(const std::filesystem::path& input, const std::filesystem::path& out) {
    KestrelSettings s;
    s.Variant = "Прайс CSV";
    s.InputFile = input.string();
    s.OutFolder = out.string();
    s.ImportOrder = true;
    s.ReadBefore = false;
    s.NomFirstStr = "2";
    s.NumTov = "2";
    s.IDCategory = "5";
    s.StatusSklad = "снимать с продаж";
    const char* columns[] = {"1", "2", "3", "", "5", "4", "", "", "", "", "6"};
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    return s;
}

// A picture step that holds a run before its first row until released or
// until the run is asked to stop, or throws something that is no
// std::exception.
class HeldPictures : public NoPictures {
public:
    bool throwOdd = false;
    void BeginRun(const PreparedRun& run) override {
        if (throwOdd) throw 42;
        entered_.Set();
        released_.Wait(run.stop);
    }
    void WaitEntered() { entered_.Wait(); }
    void Release() { released_.Set(); }

private:
    platform::Event entered_;
    platform::Event released_;
};

}  // namespace kestrel::testing
