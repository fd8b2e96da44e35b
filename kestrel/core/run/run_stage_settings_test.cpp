#include "kestrel/core/run/run_stage_settings.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// The writer and the reader get the settings untrimmed (they trim where the
// store or the file system expects it), except the input file's name.
TEST(RunStageSettings, StagesTakeTheSettingsAsTheRunHasThem) {
    KestrelSettings s;
    s.InputFile = "  /data/price.csv ";
    s.NomLista = " 2";
    s.NomFirstStr = "3 ";
    s.NomLastStr = "";
    s.Delimiter = ",";
    s.UpdateTov = true;
    s.Valuta = " USD ";
    s.NumTov = " 50";
    s.IDCategory = " 7 ";
    s.StatusSklad = " под заказ";
    s.NamePictFolder = " pics ";
    s.NewPicture = false;
    s.CreateCatelogs = true;
    s.StartIdYML = " 100 ";

    const PriceListOptions o = PriceListOptionsOf(s, RunMode::Scheduled);
    EXPECT_EQ(o.InputFile, "/data/price.csv");
    EXPECT_EQ(o.NomLista, " 2");
    EXPECT_EQ(o.NomFirstStr, "3 ");
    EXPECT_EQ(o.NomLastStr, "");
    EXPECT_EQ(o.Delimiter, ",");
    EXPECT_EQ(o.mode, RunMode::Scheduled);

    for (const bool yml : {false, true}) {
        const SqlWriterSettings w = SqlWriterSettingsOf(s, yml);
        EXPECT_TRUE(w.updateMode);
        EXPECT_EQ(w.valuta, " USD ");
        EXPECT_EQ(w.numTov, " 50");
        EXPECT_EQ(w.idCategory, " 7 ");
        EXPECT_EQ(w.statusSklad, " под заказ");
        EXPECT_EQ(w.namePictFolder, " pics ");
        EXPECT_FALSE(w.newPicture);
        EXPECT_EQ(w.ymlInput, yml);
        EXPECT_TRUE(w.createCatelogs);
        EXPECT_EQ(w.startIdYml, " 100 ");
    }
    // A fresh settings object gives the writer its own defaults.
    const SqlWriterSettings defaults = SqlWriterSettingsOf(KestrelSettings{}, false);
    const SqlWriterSettings own;
    EXPECT_EQ(defaults.valuta, own.valuta);
    EXPECT_EQ(defaults.numTov, own.numTov);
    EXPECT_EQ(defaults.namePictFolder, own.namePictFolder);
    EXPECT_EQ(defaults.newPicture, own.newPicture);
}

}  // namespace
}  // namespace kestrel
