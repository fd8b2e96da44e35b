// Settings files in the Windows private-profile format ("ini" files).
//
// The layer reads and writes files that Windows itself wrote and keeps them
// byte-compatible:
//  - the file is Windows-1251 text; LF or CR LF are read, new lines are written
//    with CR LF. A file that starts with a UTF-8 byte-order mark is UTF-8 text
//    (a text editor saved it so); the mark is skipped on reading, kept on
//    writing, and such a file stays UTF-8.
//  - section and key names compare without regard to case (Latin and Cyrillic);
//    blanks around names and values are trimmed on reading; one pair of matching
//    outer quotes (" or ') is dropped from a value on reading; values are
//    written as they are.
//  - a line whose first non-blank character is ";" is a comment, so a key line
//    "Delimiter=;" reads ";".
//  - when a name occurs twice, the first section and the first key win; a write
//    changes the first occurrence in place, a new key goes after the last key
//    line of its section, a new section at the end of the file. Comments, blank
//    lines and lines the format does not know survive every rewrite unchanged.
//  - a key present with an empty value reads "", only a missing key gives the
//    default.
//  - like the system's reader, a value is read back up to 2047 characters: the
//    rest of a longer value is cut off on reading (the file keeps it whole).
//  - a file that starts with a UTF-16 byte-order mark (FF FE or FE FF) or holds
//    a NUL byte is no Windows-1251 text: it is refused (ProfileIniEncodingError)
//    rather than read as if empty, and so never written either. A write never
//    puts a NUL byte into a file (a NUL of a value is written as a blank).
//
// Reads are served from memory. Writes change the document in memory; Save()
// puts it on disk through a temporary file in the same folder renamed over the
// old one, created with mode 0600. With autoSave on, every write that changes
// something (or the first write to a missing file) saves at once, the way a
// private-profile write does.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// A settings file could not be read or written. The message names the file and
// the system's reason.
class ProfileIniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ProfileIniError(bool saving, std::filesystem::path path, std::error_code code, const std::string& message)
        : std::runtime_error(message), saving_(saving), path_(std::move(path)), code_(code) {}
    bool saving() const { return saving_; }                      // else reading
    const std::filesystem::path& path() const { return path_; }  // empty when unknown
    std::error_code code() const { return code_; }

private:
    bool saving_ = false;
    std::filesystem::path path_;
    std::error_code code_;
};

// A settings file in another encoding than this layer reads (UTF-16, or a
// NUL byte anywhere): its values cannot be read, and writing Windows-1251
// lines into it would spoil it. The message is the user's, in Russian, and
// names the file.
class ProfileIniEncodingError : public ProfileIniError {
public:
    enum class Reason {
        Utf16,    // starts with the byte-order mark FF FE or FE FF
        NulByte,  // holds a NUL byte
    };
    ProfileIniEncodingError(std::filesystem::path path, Reason reason);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

class ProfileIni {
public:
    using KeyValues = std::vector<std::pair<std::string, std::string>>;

    // The longest value (in characters) that a read gives back.
    static constexpr std::size_t kMaxValueLength = 2047;

    // Opens the file at path: reads it when present; a missing file is an empty
    // document (FileExisted() false) that the first save creates. Throws
    // ProfileIniError when the file is present but cannot be read, and
    // ProfileIniEncodingError when it is UTF-16 or holds a NUL byte (no
    // document exists then, so nothing can be written to the file).
    explicit ProfileIni(std::filesystem::path path, bool autoSave = false);

    // A document over the given file bytes, bound to no file (Save() throws
    // unless SetPath gave it one). For tests and fuzzing. Throws
    // ProfileIniEncodingError as the constructor does.
    static ProfileIni FromBytes(std::string_view bytes);

    const std::filesystem::path& Path() const { return path_; }
    void SetPath(std::filesystem::path path) { path_ = std::move(path); }
    bool FileExisted() const { return fileExisted_; }
    bool AutoSave() const { return autoSave_; }
    void SetAutoSave(bool on) { autoSave_ = on; }
    // True when the document differs from what was last read or saved.
    bool Modified() const { return modified_; }

    // Reads. Section and key names are UTF-8 and compare without case.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // The value as a whole number (decimal with an optional sign, or hexadecimal
    // "$1F" / "0x1F"); a missing key, an empty or a non-numeric value or one out
    // of range gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // ReadInteger(default ? 1 : 0) != 0: "2" is true, "yes" gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    bool HasKey(std::string_view section, std::string_view key) const;
    bool SectionExists(std::string_view section) const;
    // Section names in file order, each name once (as first spelt).
    std::vector<std::string> ReadSections() const;
    // Key names of the section in file order, each name once (as first spelt).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Key names with the values that ReadString gives for them, in file order.
    KeyValues ReadSectionValues(std::string_view section) const;

    // Writes. A missing section is added at the end; a missing key after the last
    // key of its section. A line break inside a value cannot be stored in this
    // format: each CR or LF of a value is written as a blank, and so is a NUL.
    // Names that the format cannot hold (empty after trimming, with a line break
    // or a NUL, a key with "=" or starting with ";" or "[", a section with "]")
    // throw std::invalid_argument.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // "1" or "0".
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Writes every pair into the section (keys not listed stay as they are) with
    // at most one save.
    void WriteSection(std::string_view section, const KeyValues& values);
    // Removes every section of that name with all its lines. No-op when missing.
    void EraseSection(std::string_view section);
    // Removes every line of that key in the first section of that name.
    void DeleteKey(std::string_view section, std::string_view key);

    // Writes the document to Path() atomically. Throws ProfileIniError.
    void Save();

    // The file bytes as they would be written now.
    std::string Bytes() const;

private:
    // One line of the file as read (raw bytes with its own line end) and what it
    // means.
    struct Line {
        enum class Kind { Other, Comment, Section, Key };
        std::string raw;     // file bytes including the line end (the last line may have none)
        Kind kind = Kind::Other;
        std::string name;    // Section/Key: the trimmed name, UTF-8
        std::string folded;  // the name in lower case, for comparing
        std::string value;   // Key: the trimmed value without outer quotes, UTF-8, whole
    };

    ProfileIni() = default;
    void Parse(std::string_view bytes);
    Line MakeLine(std::string raw) const;
    std::string Encode(std::string_view utf8) const;
    // Index of the first section header of the name, or npos; and the end of its
    // lines (the next header or the end of the file).
    std::size_t FindSection(std::string_view folded) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::size_t FindKey(std::size_t header, std::string_view foldedKey) const;
    void EnsureLineEnd(std::size_t index);
    bool Put(std::string_view section, std::string_view key, std::string_view value);
    void AfterWrite(bool changed);

    std::filesystem::path path_;
    bool autoSave_ = false;
    bool fileExisted_ = false;
    bool modified_ = false;
    bool utf8_ = false;  // the file began with a UTF-8 byte-order mark
    std::vector<Line> lines_;
};

}  // namespace platform
