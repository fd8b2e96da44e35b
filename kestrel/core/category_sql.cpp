/*
 * Turns category lines such as 12,"Shoes",3 into SQL statements and writes them to "tree.sql".
 * WriteTreeFile takes each line through SplitCommaText, ParseCategoryLine and CategoryStatement,
 * gathers the whole text in memory and only then opens the file. Fields go by place: id, name,
 * parent. One flag picks UPDATE or INSERT for all lines.
 */
#include "kestrel/core/category_sql.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kestrel/core/sql_literal.h"
#include "kestrel/core/sql_writer.h"

namespace kestrel {

namespace {

// Bytes 1 to 32 are blanks, so tabs and line breaks part fields as spaces do; a zero byte stays in
// the field.
bool IsSpace(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view s) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n && IsSpace(s[i])) ++i;
    while (i < n) {
        std::string field;
        if (s[i] == '"') {
            ++i;
            while (i < n) {
                if (s[i] == '"') {
                    // A doubled quote stands for one quote and the field goes on; a single one
                    // ends it. Without a closing quote the field runs to the end of the text.
                    if (i + 1 < n && s[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += s[i++];
            }
        } else {
            while (i < n && s[i] != ',' && !IsSpace(s[i])) field += s[i++];
        }
        fields.push_back(std::move(field));
        while (i < n && IsSpace(s[i])) ++i;
        // The comma is optional after blanks: a b,c gives three fields.
        if (i < n && s[i] == ',') {
            ++i;
            if (i == n) fields.emplace_back();  // a trailing comma: one more, empty field
            while (i < n && IsSpace(s[i])) ++i;
        }
    }
    return fields;
}

CategoryLine ParseCategoryLine(std::string_view line) {
    std::vector<std::string> f = SplitCommaText(line);
    // Pads a short line with empty fields and drops those past the third, so the three moves below
    // have elements to take.
    f.resize(3);
    return {std::move(f[0]), std::move(f[1]), std::move(f[2])};
}

std::string CategoryStatement(const CategoryLine& c, bool updateMode) {
    std::string s;
    if (updateMode) {
        s += "UPDATE `orvalis_categories` SET\r\n";
        s += "name=";
        AppendSqlLiteralUtf8(s, c.name);
        s += ", \r\nparent_to=";
        AppendSqlLiteralUtf8(s, c.parent);
        s += " \r\nwhere id=";
        AppendSqlLiteralUtf8(s, c.id);
        s += ";\r\n";
    } else {
        s += "INSERT INTO `orvalis_categories` SET\r\n";
        s += "id=";
        AppendSqlLiteralUtf8(s, c.id);
        s += ", \r\nname=";
        AppendSqlLiteralUtf8(s, c.name);
        s += ", \r\nparent_to=";
        AppendSqlLiteralUtf8(s, c.parent);
        s += ";\r\n";
    }
    return s;
}

void WriteTreeFile(const std::filesystem::path& folder, bool updateMode,
                   std::span<const std::string> categoryLines) {
    std::string text;
    for (const std::string& line : categoryLines)
        text += CategoryStatement(ParseCategoryLine(line), updateMode);

    const std::filesystem::path path = folder / "tree.sql";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) throw SqlWriteError("Не удалось создать файл " + path.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // fclose flushes what is still buffered, so a write error may show only here. release() gives
    // the pointer up first, or the deleter would close the file twice.
    const bool closed = std::fclose(f.release()) == 0;
    if (!written || !closed) throw SqlWriteError("Ошибка записи в файл " + path.string());
}

}  // namespace kestrel
