/*
 * Compares the encoders, the query documents and the addresses with exact expected strings, so a
 * changed element order or escape shows up as a failure. The basic encoders are checked alone
 * first, then the body, the poll queries and the addresses that combine them. Cyrillic samples
 * show where the conversion to Windows-1251 takes place.
 */
#include "monitor/core/site_request.h"

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"

namespace monitor {
namespace {

TEST(SiteRequest, EncodePassword) {
    // The codes 97, 98 and 99 hold no 11, so only the tail contributes an I.
    EXPECT_EQ(EncodePassword("abc"), "97O98O99OI10O");
    // An empty password still sends the tail.
    EXPECT_EQ(EncodePassword(""), "I10O");
    EXPECT_EQ(EncodePassword("o"), "I1OI10O");  // "111O": the first two ones become I
    // Each byte 11 gives 11O, and both pairs of ones become I.
    EXPECT_EQ(EncodePassword("\x0b\x0b"), "IOIOI10O");
}

TEST(SiteRequest, ReplaceAllScansLeftToRightWithoutOverlap) {
    // 11 fits at two overlapping places in 111; the left one is taken and the last 1 stays.
    EXPECT_EQ(ReplaceAll("111", "11", "I"), "I1");
    EXPECT_EQ(ReplaceAll("1111", "11", "I"), "II");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // An empty replacement deletes each hit.
    EXPECT_EQ(ReplaceAll("aXbX", "X", ""), "ab");
}

TEST(SiteRequest, Base64) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Lengths 0 to 4 reach every remainder of three. The last input has bytes above 127, which
    // would spoil the neighbouring groups if they were sign-extended.
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                          {"\xff\xfe\xfd", "//79"}};
    for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
    // 65 is masked to 1, the second letter of the alphabet.
    EXPECT_EQ(Base64Char(64 + 1), 'B');
}

TEST(SiteRequest, FormAndQueryValuesEncodeOnlyWhatADecoderWouldChange) {
    struct Case {
        const char* in;
        const char* form;
        const char* query;
    };
    // The two encodings differ only for "#", which the body keeps and the address escapes.
    const Case cases[] = {
        {"", "", ""},
        {"plain <xml> = 1, \"x\" ]]> /?;", "plain <xml> = 1, \"x\" ]]> /?;", "plain <xml> = 1, \"x\" ]]> /?;"},
        {"C++", "C%2B%2B", "C%2B%2B"},
        {"a&b", "a%26b", "a%26b"},
        {"100%41", "100%2541", "100%2541"},
        {"#1", "#1", "%231"},
        {"7+Dw7uv8Kw==", "7%2BDw7uv8Kw==", "7%2BDw7uv8Kw=="},
        {"\xef\xf0", "\xef\xf0", "\xef\xf0"},  // bytes of the code page go as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormValue(c.in), c.form) << c.in;
        EXPECT_EQ(QueryValue(c.in), c.query) << c.in;
    }
}

TEST(SiteRequest, PostBodyInWindows1251WithTheFormsBytesEncoded) {
    // Without "%", "&" or "+" in the login and the document, the body is their plain concatenation.
    const SiteAccess plain{"http://shop", "мой логин=1", "abc"};
    // The "=" and the blank in the login stay as they are, since FormValue leaves both alone.
    EXPECT_EQ(PostBody(plain, "<orvalis><sql><where>id>1</where></sql></orvalis>"),
              platform::ToCp1251("&log=мой логин=1&pas=97O98O99OI10O&sql=<orvalis><sql><where>id>1</where></sql></orvalis>"));
    // The password's "&" and "=" turn into their codes 38 and 61, so unlike the login it shows no
    // percent escapes.
    const SiteAccess access{"http://shop", "a&b+c=d%", "п&="};
    EXPECT_EQ(PostBody(access, "<orvalis><sql><where><![CDATA[(name REGEXP \"C++|a&b|5%\")]]></where></sql></orvalis>"),
              "&log=a%26b%2Bc=d%25&pas=239O38O61OI10O"
              "&sql=<orvalis><sql><where><![CDATA[(name REGEXP \"C%2B%2B|a%26b|5%25\")]]></where></sql></orvalis>");
    // Byte 0xEF is the 239 at the start of the encoded password above.
    EXPECT_EQ(platform::ToCp1251("п"), "\xef");
}

TEST(SiteRequest, PollQueriesByteForByte) {
    EXPECT_EQ(VisitorsQuery(1000),
              "<orvalis><sql><method>stat</method><vars>*</vars><where>timestamp>940</where>"
              "<order>id desc</order><limit>100</limit></sql></orvalis>");
    EXPECT_EQ(CartsQuery(1000),
              "<orvalis><sql><method>panorel</method><vars>*</vars><where>date>700</where>"
              "<order>ip</order><limit>100</limit></sql></orvalis>");
    // Five minutes are 300 seconds, so the lower bound is 1000 - 300 = 700.
    EXPECT_EQ(VisitsQuery(1000, 5),
              "<orvalis><sql><method>stat</method><vars>count(id) as num</vars>"
              "<where><![CDATA[timestamp>700 and timestamp<1000]]></where><limit>10</limit></sql></orvalis>");
    // With a site time smaller than the window the lower bound goes below zero, 100 - 300 = -200,
    // and is written with its sign.
    EXPECT_EQ(VisitsQuery(100, 5),
              "<orvalis><sql><method>stat</method><vars>count(id) as num</vars>"
              "<where><![CDATA[timestamp>-200 and timestamp<100]]></where><limit>10</limit></sql></orvalis>");
    EXPECT_EQ(SiteClockQuery(),
              "<orvalis><sql><from>table_name2</from><method>select</method><vars>UNIX_TIMESTAMP() as time</vars>"
              "<where></where><order></order><limit>0,1</limit></sql></orvalis>");
    // Times past 2038 are written whole.
    EXPECT_NE(VisitorsQuery(4102444800LL).find("timestamp>4102444740<"), std::string::npos);
}

TEST(SiteRequest, UrlsEscapeWhatARequestLineCannotHoldAndTheQuerysOwnBytes) {
    // SiteUrl adds its own slash without looking at the end of sitename, so a trailing slash there
    // is doubled.
    EXPECT_EQ(SiteUrl("http://shop/", kXmlEndpoint), "http://shop//base-xml-manager/1c/xml.php");
    const SiteAccess access{"http://shop", "u1", "abc"};
    // YWJj is the Base64 of abc; the order manager's address does not use EncodePassword.
    EXPECT_EQ(OrderListUrl(access),
              "http://shop/orderManager/orderManagerXml2.php?command=loadListOrder&log=u1&pas=YWJj");
    EXPECT_EQ(OrderUrl(access, "17"),
              "http://shop/orderManager/orderManagerXml2.php?command=loadIdOrder&id=17&log=u1&pas=YWJj");
    // "пароль+" is "7+Dw7uv8Kw==" in Base64: its "+" would reach the store as a blank.
    const SiteAccess odd{"http://shop", "u&1+2%#", "пароль+"};
    // In the login "&", "+", "%" and "#" become %26, %2B, %25 and %23, and SiteUrl leaves these
    // escapes untouched. The "=" padding of the password also stays.
    EXPECT_EQ(OrderListUrl(odd), "http://shop/orderManager/orderManagerXml2.php?command=loadListOrder"
                                 "&log=u%261%2B2%25%23&pas=7%2BDw7uv8Kw==");
    EXPECT_EQ(OrderUrl(odd, "17"), "http://shop/orderManager/orderManagerXml2.php?command=loadIdOrder&id=17"
                                   "&log=u%261%2B2%25%23&pas=7%2BDw7uv8Kw==");
    // QueryValue leaves the Cyrillic bytes and the blank alone, and SiteUrl escapes them: the
    // first letter is 0xEC and the blank gives %20. The empty password leaves pas empty, as Base64
    // adds no tail.
    const SiteAccess russian{"http://shop", "мой логин", ""};
    EXPECT_EQ(OrderListUrl(russian),
              "http://shop/orderManager/orderManagerXml2.php?command=loadListOrder&log=%EC%EE%E9%20%EB%EE%E3%E8%ED&pas=");
}

}  // namespace
}  // namespace monitor
