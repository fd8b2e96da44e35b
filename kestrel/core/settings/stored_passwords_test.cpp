/*
 * Checks the scrambling and reading of stored passwords from both sides. ScramblePassword must
 * refuse text with no Windows-1251 form, and what it does write must read back although its output
 * varies between calls. Texts that break a rule of the format, or that were written with another
 * key, must come back as nothing rather than as a wrong password. The malformed texts are
 * assembled from the configured key and alphabet, so they follow the build's configuration.
 */
#include "kestrel/core/settings/stored_passwords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/password_scrambler.h"
#include "scrambler_config.h"

namespace kestrel {
namespace {


TEST(StoredPasswords, PasswordOutsideTheCodePageIsRefused) {
    EXPECT_TRUE(PasswordFitsCodePage("Пароль-№1 €"));
    // The first two hold characters that Windows-1251 lacks; the last is malformed UTF-8, whose
    // 0xFF decodes as U+FFFD and is refused the same way.
    for (const char* bad : {"пароль\u2603", "\U0001F600", "ok\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PasswordFitsCodePage(bad));
        EXPECT_THROW(ScramblePassword(bad), std::invalid_argument);
    }
}

TEST(StoredPasswords, TwoEncodingsOfOnePasswordBothRead) {
    std::vector<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string stored = ScramblePassword("secret");
        EXPECT_EQ(UnscramblePassword(stored), "secret") << stored;
        seen.push_back(stored);
    }
    // std::unique drops only neighbouring duplicates, so the texts are sorted first; more than one
    // left means the filler really varied.
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
    EXPECT_EQ(ScramblePassword(""), "");
}

// Texts built from this build's key and filler that break one rule each.
TEST(StoredPasswords, StoredPasswordsThatDoNotDecode) {
    const std::string key = common::ScramblerKey;
    std::string filler;
    for (char c : std::string_view(common::ScramblerAlphabet))
        if (key.find(c) == std::string::npos) filler += c;
    const std::string good = ScramblePassword("ab");
    ASSERT_EQ(UnscramblePassword(good), "ab");

    // Each text keeps the other rules where it can, so that the named one decides: one filler
    // character and three key characters start correctly but give 3 symbols, an odd number.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"odd number of symbols", filler.substr(0, 1) + key.substr(0, 3)},
        {"symbol first", key.substr(0, 2)},
        {"character outside the alphabet", filler.substr(0, 1) + key.substr(0, 2) + " "},
        {"filler run repeats a character",
         filler.substr(0, 1) + filler.substr(0, 1) + key.substr(0, 2)},
        {"filler only", filler.substr(0, 3)},
        {"decodes to a control character",
         common::EncryptPassword("a\x05", key, 0, 5)},
    };
    for (const auto& [why, text] : bad) {
        EXPECT_EQ(UnscramblePassword(text), std::nullopt) << why;
        EXPECT_EQ(ReadFtpPasswordText(text), "") << why;
        EXPECT_EQ(ReadPassYmlText(std::string(kScrambledMark) + text), "") << why;
    }
}

// Simple generator so that the texts below are the same on every run.
class CountingRandom final : public common::Random {
public:
    explicit CountingRandom(unsigned seed) : state_(seed) {}
    int Next(int n) override {
        // Returns early because n = 0 would divide by zero below; otherwise the result lies in
        // 0..n-1.
        if (n <= 0) return 0;
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) % static_cast<unsigned>(n));
    }

private:
    unsigned state_;
};

TEST(StoredPasswords, PasswordsWrittenWithAnotherKeyReadEmpty) {
    // A key of 16 characters that this build's key does not use.
    const std::string ours = common::ScramblerKey;
    std::string other;
    for (char c : std::string_view(common::ScramblerAlphabet))
        if (ours.find(c) == std::string::npos && other.size() < 16) other += c;
    int rejected = 0;
    // Fixed seeds make the 200 texts repeatable, which matters because a text with another key is
    // only rarely, not never, accepted.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        CountingRandom random(seed);
        const std::string text = common::EncryptPassword("MyPass-2024", other, 0, 5, random);
        if (!UnscramblePassword(text)) ++rejected;
    }
    EXPECT_EQ(rejected, 200);
}

}  // namespace
}  // namespace kestrel
