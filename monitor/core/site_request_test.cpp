#include "monitor/core/site_request.h"

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"

namespace monitor {
namespace {

TEST(SiteRequest, EncodePassword) {
    EXPECT_EQ(EncodePassword("abc"), "97O98O99OI10O");
    EXPECT_EQ(EncodePassword(""), "I10O");
    EXPECT_EQ(EncodePassword("o"), "I1OI10O");  // "111O": the first two ones become I
    EXPECT_EQ(EncodePassword("\x0b\x0b"), "IOIOI10O");
}

TEST(SiteRequest, ReplaceAllScansLeftToRightWithoutOverlap) {
    EXPECT_EQ(ReplaceAll("111", "11", "I"), "I1");
    EXPECT_EQ(ReplaceAll("1111", "11", "I"), "II");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("aXbX", "X", ""), "ab");
}

TEST(SiteRequest, Base64) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                          {"\xff\xfe\xfd", "//79"}};
    for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
    EXPECT_EQ(Base64Char(64 + 1), 'B');
}

TEST(SiteRequest, PostBodyCarriesFieldsUnchangedInWindows1251) {
    const SiteAccess access{"http://shop", "a&b+c=d", "п&="};
    const std::string body = PostBody(access, "<orvalis><sql></sql></orvalis>");
    EXPECT_EQ(body, "&log=a&b+c=d&pas=239O38O61OI10O&sql=<orvalis><sql></sql></orvalis>");
    EXPECT_EQ(platform::ToCp1251("п"), "\xef");
}

TEST(SiteRequest, PollQueriesByteForByte) {
    EXPECT_EQ(VisitorsQuery(1000),
              "<orvalis><sql><method>stat</method><vars>*</vars><where>timestamp>940</where>"
              "<order>id desc</order><limit>100</limit></sql></orvalis>");
    EXPECT_EQ(CartsQuery(1000),
              "<orvalis><sql><method>panorel</method><vars>*</vars><where>date>700</where>"
              "<order>ip</order><limit>100</limit></sql></orvalis>");
    EXPECT_EQ(VisitsQuery(1000, 5),
              "<orvalis><sql><method>stat</method><vars>count(id) as num</vars>"
              "<where><![CDATA[timestamp>700 and timestamp<1000]]></where><limit>10</limit></sql></orvalis>");
    EXPECT_EQ(VisitsQuery(100, 5),
              "<orvalis><sql><method>stat</method><vars>count(id) as num</vars>"
              "<where><![CDATA[timestamp>-200 and timestamp<100]]></where><limit>10</limit></sql></orvalis>");
    EXPECT_EQ(SiteClockQuery(),
              "<orvalis><sql><from>table_name2</from><method>select</method><vars>UNIX_TIMESTAMP() as time</vars>"
              "<where></where><order></order><limit>0,1</limit></sql></orvalis>");
    // Times past 2038 are written whole.
    EXPECT_NE(VisitorsQuery(4102444800LL).find("timestamp>4102444740<"), std::string::npos);
}

TEST(SiteRequest, UrlsEscapeOnlyWhatARequestLineCannotHold) {
    EXPECT_EQ(SiteUrl("http://shop/", kXmlEndpoint), "http://shop//base-xml-manager/1c/xml.php");
    const SiteAccess access{"http://shop", "u&1", "abc"};
    EXPECT_EQ(OrderListUrl(access),
              "http://shop/orderManager/orderManagerXml2.php?command=loadListOrder&log=u&1&pas=YWJj");
    EXPECT_EQ(OrderUrl(access, "17"),
              "http://shop/orderManager/orderManagerXml2.php?command=loadIdOrder&id=17&log=u&1&pas=YWJj");
    const SiteAccess russian{"http://shop", "мой логин", ""};
    EXPECT_EQ(OrderListUrl(russian),
              "http://shop/orderManager/orderManagerXml2.php?command=loadListOrder&log=%EC%EE%E9%20%EB%EE%E3%E8%ED&pas=");
}

}  // namespace
}  // namespace monitor
