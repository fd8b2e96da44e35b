#include "common/password_scrambler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scrambler_config.h"

namespace common {
namespace {

using namespace std::string_literals;

// A random source whose answers the test decides.
class FixedRandom final : public Random {
public:
    explicit FixedRandom(std::function<int(int)> answer) : answer_(std::move(answer)) {}
    int Next(int n) override {
        asked.push_back(n);
        return n <= 0 ? 0 : answer_(n);
    }
    std::vector<int> asked;

private:
    std::function<int(int)> answer_;
};

int Lowest(int) { return 0; }
int Highest(int n) { return n - 1; }

const std::string kKey(ScramblerKey);
// Digits and capitals are always part of the alphabet.
const std::string kPlainKey = "0123456789ABCDEF";
const std::string kLongKey = "fedcba9876543210ZYXW";
const std::string kMalformed(1, '\x01');

std::string FillerPool(const std::string& key) {
    std::string pool;
    for (char c : std::string(ScramblerAlphabet))
        if (key.find(c) == std::string::npos) pool.push_back(c);
    return pool;
}

// Splits a scrambled text into the filler runs around the key symbols:
// runs[0] is the leading run, runs[i] the run after symbol i.
std::vector<std::string> FillerRuns(const std::string& scrambled, const std::string& key) {
    std::vector<std::string> runs(1);
    for (char c : scrambled) {
        if (key.find(c) != std::string::npos)
            runs.emplace_back();
        else
            runs.back().push_back(c);
    }
    return runs;
}

std::string AllBytes() {
    std::string text;
    for (int b = 0; b < 256; ++b) text.push_back(static_cast<char>(b));
    return text;
}

TEST(PasswordScrambler, RoundTripsEveryByteAndRepeats) {
    const std::vector<std::string> texts = {
        AllBytes(),
        std::string(1, '\0'),
        std::string(40, '\0'),
        std::string(33, 'a'),
        std::string(20, '\xFF'),
        "p\x00ss\xE9\xF0rd"s + std::string(3, '\x10'),
        "\xCF\xE0\xF0\xEE\xEB\xFC",  // a Cyrillic word in Windows-1251
    };
    for (const std::string& key : {kKey, kPlainKey, kLongKey}) {
        for (const std::string& text : texts) {
            const std::string scrambled = EncryptPassword(text, key, 0, 5);
            ASSERT_FALSE(scrambled.empty());
            EXPECT_EQ(DecryptPassword(scrambled, key), text) << "key " << key;
        }
    }
}

TEST(PasswordScrambler, KnownSymbolsTurnTheTable) {
    // With no filler beyond the one leading character, the symbols show the
    // table turning: the last character moves to the front after every symbol.
    FixedRandom lowest(Lowest);
    const std::string pool = FillerPool(kPlainKey);
    EXPECT_EQ(EncryptPassword(std::string(2, '\0'), kPlainKey, 0, 0, lowest),
              std::string(1, pool.back()) + "0FED");
    EXPECT_EQ(EncryptPassword("\x21", kPlainKey, 0, 0, lowest), std::string(1, pool.back()) + "11");
    EXPECT_EQ(EncryptPassword("\xF3", kPlainKey, 0, 0, lowest), std::string(1, pool.back()) + "3E");
    EXPECT_EQ(DecryptPassword("0FED", kPlainKey), std::string(2, '\0'));
}

TEST(PasswordScrambler, StructureUnderBoundsZeroAndFive) {
    const std::string text = "secret\0pw"s;
    FixedRandom lowest(Lowest), highest(Highest);
    struct Case {
        Random* random;
        std::size_t leading, later;
    };
    for (const Case& c : {Case{&lowest, 1, 0}, Case{&highest, 5, 4}}) {
        const auto runs = FillerRuns(EncryptPassword(text, kKey, 0, 5, *c.random), kKey);
        ASSERT_EQ(runs.size(), 2 * text.size() + 1);
        EXPECT_EQ(runs[0].size(), c.leading);
        for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].size(), c.later);
    }

    // With the shared generator: every run within its bounds, made of filler
    // characters only, none repeated inside one run.
    const std::string pool = FillerPool(kKey);
    for (int round = 0; round < 200; ++round) {
        const std::string scrambled = EncryptPassword(text, kKey, 0, 5);
        const auto runs = FillerRuns(scrambled, kKey);
        ASSERT_EQ(runs.size(), 2 * text.size() + 1);
        EXPECT_GE(runs[0].size(), 1u);
        EXPECT_LE(runs[0].size(), 5u);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (i > 0) {
                EXPECT_LE(runs[i].size(), 4u);
            }
            for (std::size_t j = 0; j < runs[i].size(); ++j) {
                EXPECT_NE(pool.find(runs[i][j]), std::string::npos);
                EXPECT_EQ(runs[i].find(runs[i][j], j + 1), std::string::npos) << runs[i];
            }
        }
        EXPECT_GE(scrambled.size(), 2 * text.size() + 1);
        EXPECT_LE(scrambled.size(), 10 * text.size() + 5);  // 2n symbols, each with up to 4 filler
    }
}

TEST(PasswordScrambler, TwoEncodingsUsuallyDiffer) {
    const std::string a = EncryptPassword("password", kKey, 0, 5);
    std::string b = EncryptPassword("password", kKey, 0, 5);
    for (int i = 0; i < 5 && a == b; ++i) b = EncryptPassword("password", kKey, 0, 5);
    EXPECT_NE(a, b);
}

TEST(PasswordScrambler, FillerBoundsAreNormalised) {
    struct Case {
        int min, max;
        int span;  // the filler span the runs are drawn from
        int minimum;
    };
    const Case cases[] = {
        {5, 0, 5, 0}, {-3, 2, 2, 0}, {0, 150, 100, 0}, {3, 3, 0, 3}, {-7, -2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ", " << c.max);
        // The lowest answer from R shows the minimum run lengths.
        FixedRandom lowest(Lowest);
        const auto runs = FillerRuns(EncryptPassword("ab", kKey, c.min, c.max, lowest), kKey);
        ASSERT_EQ(runs.size(), 5u);
        EXPECT_EQ(runs[0].size(), static_cast<std::size_t>(c.minimum + 1));
        for (std::size_t i = 1; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].size(), static_cast<std::size_t>(c.minimum));
        // The first number drawn is R(span) for the leading run.
        ASSERT_FALSE(lowest.asked.empty());
        EXPECT_EQ(lowest.asked.front(), c.span);
    }
}

TEST(PasswordScrambler, KeyChecks) {
    struct Case {
        std::string key;
        std::string encrypted;  // what EncryptPassword answers
        std::string decrypted;  // what DecryptPassword answers
    };
    const std::string text = "pw";
    const Case cases[] = {
        {kKey.substr(0, 15), "", ""},
        {"", "", ""},
        {"0123456789ABCDE0", "", kMalformed},          // a repeated character
        {"0123456789ABCDE ", "", kMalformed},          // a blank is not in the alphabet
        {"0123456789ABCDE\xC0", "", kMalformed},       // nor is a non-ASCII byte
        {kLongKey + kLongKey.substr(0, 1), "", kMalformed},  // a long key repeating its first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EncryptPassword(text, c.key, 0, 5), c.encrypted);
        EXPECT_EQ(DecryptPassword("0F1E2D3C", c.key), c.decrypted);
    }
}

TEST(PasswordScrambler, EmptyTextGivesEmpty) {
    EXPECT_EQ(EncryptPassword("", kKey, 0, 5), "");
    EXPECT_EQ(DecryptPassword("", kKey), "");
}

TEST(PasswordScrambler, DecodingIgnoresFiller) {
    const std::string text = "Pa$$w0rd\x01\x00"s;
    const std::string scrambled = EncryptPassword(text, kKey, 0, 5);
    const std::string pool = FillerPool(kKey);

    // Filler added at every position, removed entirely, or any character that is
    // not in the key (a blank, a line break, a high byte) changes nothing.
    std::string stuffed;
    for (char c : scrambled) stuffed += std::string(1, pool[0]) + c + " \r\n\xE9";
    EXPECT_EQ(DecryptPassword(stuffed, kKey), text);

    std::string bare;
    for (char c : scrambled)
        if (kKey.find(c) != std::string::npos) bare.push_back(c);
    EXPECT_EQ(DecryptPassword(bare, kKey), text);
}

TEST(PasswordScrambler, MalformedTexts) {
    const std::string scrambled = EncryptPassword("pw", kKey, 0, 5);
    std::string odd = scrambled;
    odd.erase(odd.find_last_of(kKey), 1);  // drop the last symbol
    EXPECT_EQ(DecryptPassword(odd, kKey), kMalformed);
    EXPECT_EQ(DecryptPassword(kKey.substr(0, 1), kKey), kMalformed);
    // Filler alone holds no symbol: it decodes to nothing.
    EXPECT_EQ(DecryptPassword(FillerPool(kKey), kKey), "");
    // Another key decodes to other bytes, not to the password.
    EXPECT_NE(DecryptPassword(EncryptPassword("password", kPlainKey, 0, 5), kLongKey), "password");
}

TEST(PasswordScrambler, RandomCharsDrawsWithoutRepetition) {
    struct Case {
        int (*answer)(int);
        int count;
        std::string expected;
    };
    const Case cases[] = {
        {Lowest, 3, "edc"},    // R = 0 takes the last character left
        {Highest, 3, "abc"},   // R = L-1 takes the first
        {Highest, 0, ""},
        {Highest, -2, ""},
        {Lowest, 9, "edcba"},  // more than the pool: the pool once
    };
    for (const Case& c : cases) {
        FixedRandom random(c.answer);
        EXPECT_EQ(RandomChars("abcde", c.count, random), c.expected);
    }
    FixedRandom alternating([](int n) { return n / 2; });
    const std::string drawn = RandomChars("abcdefgh", 8, alternating);
    EXPECT_EQ(std::string(drawn).size(), 8u);
    for (char c : std::string("abcdefgh")) EXPECT_NE(drawn.find(c), std::string::npos);
}

TEST(PasswordScrambler, MisbehavingSourceStaysInsideThePool) {
    FixedRandom wild([](int n) { return n * 7 + 3; });
    const std::string drawn = RandomChars("xyz", 3, wild);
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(DecryptPassword(EncryptPassword("abc", kKey, 0, 5, wild), kKey), "abc");
}

}  // namespace
}  // namespace common
