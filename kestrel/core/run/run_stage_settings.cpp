/*
 * Copies the run's settings field by field into the price-list reader's options and the SQL
 * writer's settings.
 */
#include "kestrel/core/run/run_stage_settings.h"

#include "platform/text/text.h"

namespace kestrel {

PriceListOptions PriceListOptionsOf(const KestrelSettings& s, RunMode mode) {
    PriceListOptions o;
    // "  /data/price.csv " becomes "/data/price.csv"; the fields below keep their blanks.
    o.InputFile = platform::Trim(s.InputFile);
    o.NomLista = s.NomLista;
    o.NomFirstStr = s.NomFirstStr;
    o.NomLastStr = s.NomLastStr;
    o.Delimiter = s.Delimiter;
    o.mode = mode;
    return o;
}

SqlWriterSettings SqlWriterSettingsOf(const KestrelSettings& s, bool ymlInput) {
    SqlWriterSettings w;
    w.updateMode = s.UpdateTov;
    w.valuta = s.Valuta;
    w.numTov = s.NumTov;
    w.idCategory = s.IDCategory;
    w.statusSklad = s.StatusSklad;
    w.namePictFolder = s.NamePictFolder;
    w.newPicture = s.NewPicture;
    // Comes from the caller, the one value here not read from `s`.
    w.ymlInput = ymlInput;
    w.createCatelogs = s.CreateCatelogs;
    w.startIdYml = s.StartIdYML;
    return w;
}

}  // namespace kestrel
