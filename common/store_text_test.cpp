#include "common/store_text.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// (kestrel's value cleaning tests the same routine against replacing each
// character in turn, at every place of a long value.)
TEST(StoreText, EntitiesAndLineBreaksAsTheStoreKeepsThem) {
    struct Case {
        std::string text, stored;
    } cases[] = {
        {"Чай O'Neill", "Чай O&apos;Neill"},
        {"Соль&перец", "Соль&amp;перец"},
        {"A&B \"C\" <d> 'e'", "A&amp;B &quot;C&quot; &lt;d&gt; &apos;e&apos;"},
        {"&amp; stays text", "&amp;amp; stays text"},  // never taken as an entity
        {"Скобки ]]> в имени", "Скобки ]]&gt; в имени"},
        {"a\r\nb\nc", "a<br><br>b<br>c"},
        {"\\ % + = ; нет замен", "\\ % + = ; нет замен"},
        {"\xC0\xE1\xE2 <\xFF>", "\xC0\xE1\xE2 &lt;\xFF&gt;"},  // Windows-1251 bytes stay
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeStoreText(c.text), c.stored) << c.text;

    // A text that needs nothing is given back as it is, not copied.
    const std::string plain = "Учебник C++ для начинающих, 2-е издание";
    std::string room;
    EXPECT_EQ(EscapeStoreText(plain, room).data(), plain.data());
    EXPECT_EQ(EscapeStoreText("x<y", room), "x&lt;y");
}

}  // namespace
}  // namespace common
