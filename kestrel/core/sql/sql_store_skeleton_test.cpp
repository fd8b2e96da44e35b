// The test store's engine skeleton offers what the loader script relies on: the
// class loader, the base object built from the engine's config.ini with a cp1251
// connection, and a query method answering a result set or a boolean.
#include <gtest/gtest.h>

#include "platform/net/http_client.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string HttpGet(const std::string& url) {
    platform::NetOptions options;
    options.allowHttps = false;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 60;
    std::string body;
    const platform::NetResult result = platform::HttpGet(url, options, body);
    EXPECT_TRUE(result.ok) << result.error;
    return body;
}

// A script placed like the loader ("UserFiles/Files/"), reaching the engine
// the way the loader does.
constexpr const char* kProbe = R"php(<?php
$path = "../../orvalis/";
include($path . "class/obj.class.php");
OrvalisObj::loadClass("base");
$base = new OrvalisBase($path . "inc/config.ini");
function kind($r) {
    if ($r instanceof mysqli_result) return "result";
    return $r === true ? "true" : ($r === false ? "false" : "other");
}
echo kind($base->query("SELECT id FROM `orvalis_valuta` WHERE iso=\"RUR\"")), "\n";
echo kind($base->query("SET @probe := 1")), "\n";
echo kind($base->query("no such statement")), "\n";
echo kind($base->query("\n")), "\n";
$r = $base->query("SELECT @@character_set_client, HEX(\"\xC6\")");
$row = $r->fetch_row();
echo $row[0], " ", $row[1], "\n";
)php";

TEST(StoreSkeleton, OffersWhatTheLoaderUses) {
    const peers::Peers& p = peers::Get();
    // Two levels below the web root like the loader, in a folder of its own so
    // that no other test sees the script.
    const std::string folder = peers::UniqueName("probe");
    fs::create_directories(p.webRoot / folder / "Files");
    testsupport::WriteFile(p.webRoot / folder / "Files" / "probe.php", kProbe);
    const std::string body = HttpGet(p.phpUrl + folder + "/Files/probe.php");
    fs::remove_all(p.webRoot / folder);
    EXPECT_EQ(body, "result\ntrue\nfalse\nfalse\ncp1251 C6\n");
}

}  // namespace
