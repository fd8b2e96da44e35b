#include "kestrel/core/settings/stored_passwords.h"

#include <bitset>
#include <stdexcept>

#include "common/password_scrambler.h"
#include "platform/text/cp1251.h"
#include "scrambler_config.h"

namespace kestrel {
namespace {

bool IsKeyChar(char c) {
    return std::string_view(common::ScramblerKey).find(c) != std::string_view::npos;
}

}  // namespace

bool PasswordFitsCodePage(std::string_view password) {
    std::size_t pos = 0;
    while (pos < password.size()) {
        // A malformed byte decodes as U+FFFD, which the code page lacks too.
        if (platform::Cp1251Byte(platform::NextCodePoint(password, pos)) < 0) return false;
    }
    return true;
}

std::string ScramblePassword(std::string_view password) {
    if (password.empty()) return {};
    if (!PasswordFitsCodePage(password)) throw std::invalid_argument(std::string(kPasswordCodePageMessage));
    return common::EncryptPassword(platform::ToCp1251(password), common::ScramblerKey, 0, 5);
}

std::optional<std::string> UnscramblePassword(std::string_view stored) {
    if (stored.empty()) return std::string();
    const std::string_view alphabet = common::ScramblerAlphabet;
    // What every scrambled text looks like, whatever its filler bounds: only
    // alphabet characters, a filler character first, no character twice within
    // one filler run, and an even, non-zero number of symbols. A text written
    // with another key rarely passes all of it, and the bytes it decodes to
    // must not hold control characters either.
    if (IsKeyChar(stored.front())) return std::nullopt;
    std::bitset<256> run;
    std::size_t symbols = 0;
    for (char c : stored) {
        if (alphabet.find(c) == std::string_view::npos) return std::nullopt;
        if (IsKeyChar(c)) {
            ++symbols;
            run.reset();
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (run.test(byte)) return std::nullopt;
        run.set(byte);
    }
    if (symbols == 0 || symbols % 2 != 0) return std::nullopt;
    const std::string bytes = common::DecryptPassword(stored, common::ScramblerKey);
    if (bytes.empty()) return std::nullopt;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return std::nullopt;
    }
    return platform::FromCp1251(bytes);
}

std::string ReadFtpPasswordText(std::string_view stored) {
    return UnscramblePassword(stored).value_or(std::string());
}

std::string ReadPassYmlText(std::string_view stored) {
    if (stored.starts_with(kScrambledMark))
        return UnscramblePassword(stored.substr(kScrambledMark.size())).value_or(std::string());
    return std::string(stored);
}

std::string PassYmlStoredText(std::string_view password) {
    if (password.empty()) return {};
    return std::string(kScrambledMark) + ScramblePassword(password);
}

}  // namespace kestrel
