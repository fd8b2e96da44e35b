/*
 * Checks which pairs of runs may work side by side. Settings made by two small builders, one for a
 * local and one for an FTP delivery, go through ClaimKeysOf; a first run takes its keys in a
 * registry, and the conflict a second run meets is compared with the expected one. The registries
 * are built inside the tests, not taken from Process(), so no claim carries over between cases.
 * The remaining tests cover the normal form of remote folders, the message texts and the return of
 * claims when their holder goes.
 */
#include "kestrel/core/run/run_claims.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// ImportOrder set to true makes this a local delivery, so its keys hold the output folder and no
// store.
KestrelSettings Local(const std::string& variant, const std::string& out) {
    KestrelSettings s;
    s.Variant = variant;
    s.ImportOrder = true;
    s.OutFolder = out;
    return s;
}

// The address may carry a port after a colon, as in "ftp.shop.ru:2121"; without one the store's
// port is 21.
KestrelSettings Ftp(const std::string& variant, const std::string& address, const std::string& folder) {
    KestrelSettings s;
    s.Variant = variant;
    s.ImportOrder = false;
    s.FtpAdress = address;
    s.FtpFolder = folder;
    return s;
}

TEST(RunClaims, RemoteFoldersCompareAsOneStoreNamesThem) {
    EXPECT_EQ(ClaimedRemoteFolder(""), "");
    // Trimming leaves "/", and dropping the trailing "/" leaves "", the login's own folder.
    EXPECT_EQ(ClaimedRemoteFolder(" / "), "");
    EXPECT_EQ(ClaimedRemoteFolder("www"), "/www");
    EXPECT_EQ(ClaimedRemoteFolder("/www/"), "/www");
    EXPECT_EQ(ClaimedRemoteFolder("\\www\\\\shop\\"), "/www/shop");
    EXPECT_EQ(ClaimedRemoteFolder("./www//./Shop"), "/www/Shop");
    // The host is trimmed and lower-cased, the port is split off it, and "x" gains its leading
    // slash.
    EXPECT_EQ(StoreAddressOf(Ftp("a", " FTP.Example.org:2121 ", "x")), (StoreAddress{"ftp.example.org", 2121, "/x"}));
    EXPECT_EQ(StoreAddressOf(Ftp("a", "ftp.example.org", "")).port, 21);
}

// Two variants' runs, the first holding its claims: whether the second may
// start, and what holds it back.
TEST(RunClaims, SecondRunOfWhatTheFirstHoldsWaits) {
    TempDir dir;
    fs::create_directories(dir / "out" / "inner");
    fs::create_directories(dir / "other");
    // The link and its target both exist on disk, so resolving links can bring the two spellings
    // to one path.
    fs::create_symlink(dir / "out", dir / "link");
    // The staging folders are never created here: keys must compare properly for folders that do
    // not exist yet.
    const fs::path staging0 = dir / "temp" / "UserFiles";
    const fs::path staging1 = dir / "temp" / "UserFiles1";
    const std::string out = (dir / "out").string();

    struct Case {
        const char* name;
        RunClaimKeys first;
        RunClaimKeys second;
        std::optional<ClaimConflict::Kind> conflict;
    };
    // The first run is "Опт" in every row, which the holder check below relies on. In "the same
    // variant" the output folders differ and the suffixes "Opt" and "opt" differ in case alone, so
    // just the variant can clash. Local folders clash when one lies inside the other, but stores
    // need equal folders: "/www" and "/www2" go together.
    const Case cases[] = {
        {"one output folder", ClaimKeysOf(Local("Опт", out), "Opt", {}),
         ClaimKeysOf(Local("Розница", out), "Roznitsa", {}), ClaimConflict::Kind::Folder},
        {"the same folder spelt otherwise", ClaimKeysOf(Local("Опт", out), "Opt", {}),
         ClaimKeysOf(Local("Розница", " " + out + "/ "), "Roznitsa", {}), ClaimConflict::Kind::Folder},
        {"the same folder through a link", ClaimKeysOf(Local("Опт", out), "Opt", {}),
         ClaimKeysOf(Local("Розница", (dir / "link").string()), "Roznitsa", {}), ClaimConflict::Kind::Folder},
        {"a folder inside the other", ClaimKeysOf(Local("Опт", out), "Opt", {}),
         ClaimKeysOf(Local("Розница", (dir / "out" / "inner").string()), "Roznitsa", {}),
         ClaimConflict::Kind::Folder},
        {"a folder around the other", ClaimKeysOf(Local("Опт", (dir / "out" / "inner").string()), "Opt", {}),
         ClaimKeysOf(Local("Розница", out), "Roznitsa", {}), ClaimConflict::Kind::Folder},
        {"folders of their own", ClaimKeysOf(Local("Опт", out), "Opt", {}),
         ClaimKeysOf(Local("Розница", (dir / "other").string()), "Roznitsa", {}), std::nullopt},
        {"the same variant", ClaimKeysOf(Local("Опт", out), "Opt", {}),
         ClaimKeysOf(Local("Опт", (dir / "other").string()), "opt", {}), ClaimConflict::Kind::Variant},
        {"one store", ClaimKeysOf(Ftp("Опт", "ftp.shop.ru", "/www"), "Opt", staging0),
         ClaimKeysOf(Ftp("Розница", "FTP.shop.ru:21", "www/"), "Roznitsa", staging1), ClaimConflict::Kind::Store},
        {"another folder of the store", ClaimKeysOf(Ftp("Опт", "ftp.shop.ru", "/www"), "Opt", staging0),
         ClaimKeysOf(Ftp("Розница", "ftp.shop.ru", "/www2"), "Roznitsa", staging1), std::nullopt},
        {"another port", ClaimKeysOf(Ftp("Опт", "ftp.shop.ru", "/www"), "Opt", staging0),
         ClaimKeysOf(Ftp("Розница", "ftp.shop.ru:2121", "/www"), "Roznitsa", staging1), std::nullopt},
        {"one staging folder", ClaimKeysOf(Ftp("Опт", "ftp.shop.ru", "/a"), "Opt", staging0),
         ClaimKeysOf(Ftp("Розница", "ftp.other.ru", "/b"), "Roznitsa", staging0), ClaimConflict::Kind::Folder},
        {"a local run beside an FTP one", ClaimKeysOf(Ftp("Опт", "ftp.shop.ru", "/a"), "Opt", staging0),
         ClaimKeysOf(Local("Розница", out), "Roznitsa", {}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the claims, so it is destroyed after them: a claim's destructor gives
        // its keys back through a pointer to the registry.
        RunClaims claims;
        RunClaims::Claim first, second;
        // The first run is scheduled and the second is not, so holderScheduled below shows that
        // the flag comes from the holder, not from the run that asks.
        ASSERT_FALSE(claims.TryClaim(c.first, true, first));
        const std::optional<ClaimConflict> conflict = claims.TryClaim(c.second, false, second);
        // An assertion, not an expectation: the dereferences of both optionals below need them to
        // agree.
        ASSERT_EQ(conflict.has_value(), c.conflict.has_value());
        if (!conflict) {
            EXPECT_TRUE(second.Held());
            continue;
        }
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(conflict->kind, *c.conflict);
        EXPECT_EQ(conflict->holder, "Опт");
        EXPECT_TRUE(conflict->holderScheduled);
        // The second may go once the first has ended.
        first.Release();
        // The refused claim object is used again, as a refusal leaves it empty.
        EXPECT_FALSE(claims.TryClaim(c.second, false, second));
        // One holder: the first run's entry is gone and the refused attempt added none.
        EXPECT_EQ(claims.Holders(), 1);
    }
}

TEST(RunClaims, MessagesNameTheOtherVariant) {
    ClaimConflict folder{ClaimConflict::Kind::Folder, "Опт", "/home/u/out", false};
    EXPECT_EQ(ClaimRefusedMessage(folder),
              "Каталог \"/home/u/out\" сейчас использует вариант настроек \"Опт\".\r\n"
              "Дождитесь окончания его выполнения.");
    EXPECT_EQ(DeferredRunText("Розница", folder),
              "  Формирование sql-файлов [Розница] отложено: каталог \"/home/u/out\" занят вариантом настроек [Опт]!");
    // The holder is scheduled here, yet the expected text does not say so; the variant's message
    // below does.
    ClaimConflict store{ClaimConflict::Kind::Store, "Опт", "ftp.shop.ru:21/www", true};
    EXPECT_EQ(ClaimRefusedMessage(store),
              "Ftp-сервер \"ftp.shop.ru:21/www\" сейчас получает файлы варианта настроек \"Опт\".\r\n"
              "Дождитесь окончания его выполнения.");
    // The folder or store stays empty, since the texts for this kind name the variant alone.
    ClaimConflict variant{ClaimConflict::Kind::Variant, "Опт", "", true};
    EXPECT_EQ(ClaimRefusedMessage(variant),
              "Вариант настроек \"Опт\" сейчас выполняется по расписанию.\r\nДождитесь окончания его выполнения.");
    EXPECT_EQ(DeferredRunText("Опт", variant),
              "  Формирование sql-файлов [Опт] отложено: этот вариант настроек уже выполняется!");
}

TEST(RunClaims, ClaimsGoBackWithTheirHolder) {
    RunClaims claims;
    const RunClaimKeys keys = ClaimKeysOf(Local("Опт", "/nowhere/out"), "Opt", {});
    {
        RunClaims::Claim claim;
        ASSERT_FALSE(claims.TryClaim(keys, false, claim));
        // The move empties the source, so when both objects go at the end of the block the keys
        // are given back once.
        RunClaims::Claim moved = std::move(claim);
        EXPECT_FALSE(claim.Held());
        EXPECT_TRUE(moved.Held());
        // ConflictOf asks without claiming, and even the holder's own keys count as taken.
        EXPECT_TRUE(claims.ConflictOf(keys));
    }
    EXPECT_EQ(claims.Holders(), 0);
    EXPECT_FALSE(claims.ConflictOf(keys));
}

}  // namespace
}  // namespace kestrel
