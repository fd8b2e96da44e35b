#include "kestrel/core/sql_literal.h"

namespace kestrel {

namespace {

// The escape for a byte, or 0 when it stands as it is.
constexpr char EscapeOf(unsigned char b) {
    switch (b) {
        case '\\': return '\\';
        case '"': return '"';
        case '\r': return 'r';
        case '\n': return 'n';
        case '\0': return '0';
        case 0x1A: return 'Z';
        default: return 0;
    }
}

bool IsPlainAscii(unsigned char b) { return b < 0x80 && EscapeOf(b) == 0; }

}  // namespace

void AppendSqlLiteral(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char esc = EscapeOf(static_cast<unsigned char>(bytes[i]));
        if (esc == 0) continue;
        out.append(bytes.data() + start, i - start);
        out += '\\';
        out += esc;
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
    out += '"';
}

void AppendSqlLiteralUtf8(std::string& out, std::string_view utf8, platform::Unmappable policy) {
    // Most values are plain ASCII: take them without a conversion.
    bool plain = true;
    for (const char c : utf8) {
        if (!IsPlainAscii(static_cast<unsigned char>(c))) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += '"';
        out.append(utf8);
        out += '"';
        return;
    }
    AppendSqlLiteral(out, platform::ToCp1251(utf8, policy));
}

std::string SqlLiteral(std::string_view utf8, platform::Unmappable policy) {
    std::string out;
    AppendSqlLiteralUtf8(out, utf8, policy);
    return out;
}

}  // namespace kestrel
