/*
 * Turns categories into SQL statements and writes them to a folder as one file, tree.sql. Text
 * lines are first parsed into records, and from there both kinds of input take the same path. The
 * statements are joined in memory in input order before the file is created, and file errors leave
 * as SqlWriteError.
 */
#include "kestrel/core/sql/category_sql.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kestrel/core/readers/price_list_split.h"
#include "kestrel/core/sql/sql_literal.h"
#include "kestrel/core/sql/sql_writer.h"
#include "platform/files/atomic_file.h"
#include "platform/text/error_reason.h"

namespace kestrel {

CategoryLine ParseCategoryLine(std::string_view line) {
    std::vector<std::string> f;
    SplitCommaText(line, f);
    // Guarantees the three fields moved out below: "9" gives id 9 with an empty name and parent,
    // and fields past the third are dropped.
    f.resize(3);
    return {std::move(f[0]), std::move(f[1]), std::move(f[2])};
}

std::string CategoryStatement(const CategoryLine& c, bool updateMode) {
    std::string s;
    if (updateMode) {
        s += "UPDATE `orvalis_categories` SET\r\n";
    } else {
        s += "INSERT INTO `orvalis_categories` SET\r\nid=";
        AppendSqlLiteralUtf8(s, c.id);
        s += ", \r\n";
    }
    s += "name=";
    AppendSqlLiteralUtf8(s, c.name);
    s += ", \r\nparent_to=";
    AppendSqlLiteralUtf8(s, c.parent);
    if (updateMode) {
        // An update leaves the id out of SET and uses it only to choose the row.
        s += " \r\nwhere id=";
        AppendSqlLiteralUtf8(s, c.id);
    }
    s += ";\r\n";
    return s;
}

void WriteTreeFile(const std::filesystem::path& folder, bool updateMode,
                   std::span<const std::string> categoryLines) {
    std::vector<YmlCategory> categories;
    for (const std::string& line : categoryLines) {
        CategoryLine c = ParseCategoryLine(line);
        categories.push_back({std::move(c.id), std::move(c.name), std::move(c.parent)});
    }
    WriteTreeFile(folder, updateMode, categories);
}

void WriteTreeFile(const std::filesystem::path& folder, bool updateMode, std::span<const YmlCategory> categories) {
    std::string text;
    // With no categories the text stays empty, but the file is still created.
    for (const YmlCategory& c : categories) text += CategoryStatement({c.id, c.name, c.parent}, updateMode);

    const std::filesystem::path path = folder / "tree.sql";
    try {
        platform::OutputFile f = platform::OutputFile::Create(path);
        f.Write(text);
        f.Close();
    } catch (const platform::FileWriteError& e) {
        if (e.creating())
            throw SqlWriteError("Не удалось создать файл " + path.string() + ": " + platform::RussianReason(e.code()));
        throw SqlWriteError("Ошибка записи в файл " + path.string());
    }
}

}  // namespace kestrel
