// Reading price lists in tests: every row at once, the kind of a refusal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"
#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

inline std::filesystem::path Workbooks(const char* name) {
    return testsupport::SourceDir() / "platform/workbook/testdata/workbooks" / name;
}

// A product name of words in Windows-1251, `chars` characters long, ending in
// a letter.
inline std::string LongName(std::size_t chars) {
    const std::string word = platform::ToCp1251("Стол дубовый ");  // a byte a character
    std::string name;
    while (name.size() < chars) name += word;
    name.resize(chars);
    name.back() = 'x';
    return name;
}

// All rows of a price list, as its fields 1..columns.
inline std::vector<std::vector<std::string>> ReadAll(PriceListRows& rows, int columns) {
    std::vector<std::vector<std::string>> out;
    while (rows.Next()) {
        std::vector<std::string> fields;
        for (int n = 1; n <= columns; ++n) fields.push_back(rows.Field(n));
        out.push_back(fields);
    }
    return out;
}

inline PriceListError::Kind ErrorKind(const std::function<void()>& f) {
    try {
        f();
    } catch (const PriceListError& e) {
        EXPECT_NE(std::string(e.what()), "");
        return e.kind();
    }
    ADD_FAILURE() << "no PriceListError";
    return PriceListError::Kind::Damaged;
}

}  // namespace kestrel::testing
