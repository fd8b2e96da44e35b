// Fuzz target for the settings-file parser: any bytes but UTF-16 or text with
// a NUL byte parse, serialise back unchanged, read the same after a re-parse,
// and survive being rebuilt through the writing calls and edited in place.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/profile_ini.h"

namespace {

using platform::ProfileIni;
using Snapshot = std::vector<std::pair<std::string, ProfileIni::KeyValues>>;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "settings file fuzz check failed: %s\n", what);
        std::abort();
    }
}

Snapshot Read(const ProfileIni& ini) {
    Snapshot out;
    for (const std::string& section : ini.ReadSections()) {
        Check(ini.SectionExists(section), "a listed section exists");
        auto values = ini.ReadSectionValues(section);
        auto keys = ini.ReadSection(section);
        Check(keys.size() == values.size(), "key list matches the value list");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& [key, value] = values[i];
            Check(keys[i] == key, "key list order");
            Check(ini.HasKey(section, key), "a listed key exists");
            Check(ini.ReadString(section, key, "\x01") == value, "ReadString agrees with the section listing");
            Check(value.size() <= 4 * ProfileIni::kMaxValueLength, "values are cut");
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, true);
        }
        out.emplace_back(section, std::move(values));
    }
    return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Can this name be written back? (What a parsed name can hold that a written one
// cannot: a CR in the middle of its line.)
bool Writable(std::string_view name) { return !name.empty() && !HasLineBreak(name); }

// Does the value read back as written? The format drops blanks around a value
// and one pair of outer quotes, and cannot hold line breaks.
bool ReadsBackAsWritten(std::string_view v) {
    if (v.empty()) return true;
    if (HasLineBreak(v)) return false;
    if (static_cast<unsigned char>(v.front()) <= 0x20 || static_cast<unsigned char>(v.back()) <= 0x20) return false;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // UTF-16 (by its byte-order mark) and text with a NUL byte are refused,
    // and nothing else is.
    const bool foreign = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                         bytes.find('\0') != std::string_view::npos;
    try {
        (void)ProfileIni::FromBytes(bytes);
        Check(!foreign, "UTF-16 or a NUL byte is refused");
    } catch (const platform::ProfileIniEncodingError&) {
        Check(foreign, "only UTF-16 or a NUL byte is refused");
        return 0;
    }
    ProfileIni ini = ProfileIni::FromBytes(bytes);
    Check(ini.Bytes() == bytes, "an unchanged document serialises to its own bytes");
    const Snapshot snapshot = Read(ini);
    Check(Read(ProfileIni::FromBytes(ini.Bytes())) == snapshot, "a re-parse reads the same");

    // Rebuild the document through the writing calls, in the same encoding.
    const bool utf8 = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    ProfileIni rebuilt = ProfileIni::FromBytes(utf8 ? "\xEF\xBB\xBF" : "");
    for (const auto& [section, values] : snapshot) {
        if (!Writable(section)) continue;
        for (const auto& [key, value] : values)
            if (Writable(key)) rebuilt.WriteString(section, key, value);
    }
    const ProfileIni reread = ProfileIni::FromBytes(rebuilt.Bytes());
    for (const auto& [section, values] : snapshot) {
        if (!Writable(section)) continue;
        for (const auto& [key, value] : values) {
            if (!Writable(key)) continue;
            Check(reread.HasKey(section, key), "a written key is there");
            if (ReadsBackAsWritten(value))
                Check(reread.ReadString(section, key) == value, "a written value reads back");
        }
    }

    // Edit the first writable key in place and add a key: nothing else moves.
    for (const auto& [section, values] : snapshot) {
        if (!Writable(section)) continue;
        for (const auto& [key, value] : values) {
            if (!Writable(key)) continue;
            ProfileIni edited = ProfileIni::FromBytes(bytes);
            edited.WriteString(section, key, "fuzz value");
            const bool added = !edited.HasKey(section, "fuzz new key");
            if (added) edited.WriteString(section, "fuzz new key", "1");
            Snapshot expected = snapshot;
            for (auto& [s, kv] : expected) {
                if (s != section) continue;
                for (auto& [k, v] : kv)
                    if (k == key) v = "fuzz value";
                if (added) kv.emplace_back("fuzz new key", "1");
            }
            Check(Read(ProfileIni::FromBytes(edited.Bytes())) == expected, "an edit changes only its key");

            edited.EraseSection(section);
            Check(!edited.SectionExists(section), "an erased section is gone");
            return 0;
        }
    }
    return 0;
}
