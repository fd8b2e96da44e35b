/*
 * Checks, without a server, that fresh keys and names have their fixed form and differ between
 * calls, and that the key lands in the script's text while malformed keys and names are refused.
 */
#include "kestrel/core/ftp/loader_script.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kestrel {
namespace {

TEST(LoaderScript, EachRunWritesItsOwnKey) {
    const std::string a = NewLoaderKey();
    const std::string b = NewLoaderKey();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);

    const std::string script = LoaderScript(a);
    EXPECT_TRUE(script.starts_with("<?php"));
    EXPECT_NE(script.find("$key = '" + a + "';"), std::string::npos);
    EXPECT_EQ(script.find("@RUN_KEY@"), std::string::npos);
    // The key goes into a copy, so the template must still hold its mark afterwards.
    EXPECT_NE(LoaderScriptTemplate().find("@RUN_KEY@"), std::string::npos);
    // The script is the resource's text with nothing else changed.
    EXPECT_EQ(script.size(), LoaderScriptTemplate().size() - 9 + 32);

    // Empty, too short, upper-case digits, and 32 characters ending in a quote, which a check of
    // the length alone would let through.
    for (const char* bad : {"", "abc", "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde'"})
        EXPECT_THROW(LoaderScript(bad), std::invalid_argument) << bad;
}

// Each run's copy of the script has a name of its own.
TEST(LoaderScript, EachRunNamesItsOwnCopy) {
    const std::string a = NewLoaderName();
    EXPECT_TRUE(a.starts_with("kestrel_")) << a;
    EXPECT_TRUE(a.ends_with(".php")) << a;
    // Head, key and tail: 44 characters.
    EXPECT_EQ(a.size(), 8u + 32u + 4u);
    EXPECT_TRUE(IsLoaderName(a)) << a;
    EXPECT_NE(a, NewLoaderName());
    // Among these, "kestrel_.php" has an empty key, one name has 31 digits, and the last has a
    // folder in front, so a path is no loader name.
    for (const char* bad : {"kestrel.php", "kestrel_.php", "kestrel_0123456789ABCDEF0123456789abcdef.php",
                            "kestrel_0123456789abcdef0123456789abcdef.sql", "Kestrel_0123456789abcdef0123456789abcdef.php",
                            "kestrel_0123456789abcdef0123456789abcde.php", "x/kestrel_0123456789abcdef0123456789abcdef.php"})
        EXPECT_FALSE(IsLoaderName(bad)) << bad;
}

}  // namespace
}  // namespace kestrel
