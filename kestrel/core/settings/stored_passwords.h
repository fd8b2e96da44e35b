// The passwords the settings file keeps scrambled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// FtpPassword is kept as the scrambler writes it (key ScramblerKey, filler 0..5).
// PassYML is kept as kScrambledMark followed by the scrambled text; a stored
// text without the mark is the plain password of an older file.
inline constexpr std::string_view kScrambledMark = "#S#";

// True when every character of the password has a Windows-1251 byte: the file
// holds passwords in that code page, and "?" in place of a character would
// store another password.
bool PasswordFitsCodePage(std::string_view password);
inline constexpr std::string_view kPasswordCodePageMessage =
    "Пароль может содержать только символы кодировки Windows-1251 (латинские и русские буквы, цифры, знаки)!";

// The scrambled form of a password (UTF-8 in, Windows-1251 bytes scrambled);
// empty for an empty password. Throws std::invalid_argument with
// kPasswordCodePageMessage for a password that does not fit the code page.
std::string ScramblePassword(std::string_view password);
// The password a scrambled text holds, or nothing when the text does not
// decode with this build's key (malformed, or written with another key).
std::optional<std::string> UnscramblePassword(std::string_view stored);

// What the keys' stored texts read as: FtpPassword -> the password or "" when
// it does not decode; PassYML -> with the mark as FtpPassword, else the text
// itself.
std::string ReadFtpPasswordText(std::string_view stored);
std::string ReadPassYmlText(std::string_view stored);
// The stored form of PassYML: "" for an empty password.
std::string PassYmlStoredText(std::string_view password);

}  // namespace kestrel
