// The YML step of an interactive import run: prepares the work folder
// ("YMLOrvalis" in the private temporary folder, with "Images"), fetches a
// catalogue given by address into "yandex.xml", tells the store's answer to a
// wrong password, reads the catalogue and fetches the offers' pictures. Offers
// leave in document order, each once its pictures are in place, so the run can
// write them while the reading goes on. Status texts and the tray hint change
// by time, not per tag; the run's stop request ends the reading.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/yml/yml_download.h"
#include "kestrel/core/stage/program_title.h"

namespace kestrel {

inline constexpr std::string_view kYmlDownloadFailedMessage = "Не удачная попытка получения yml-файла!";
// A second line after it: "%s" is the limit ("4 ГиБ").
inline constexpr std::string_view kYmlTooLargeMessage = "Файл больше %s, загрузка остановлена.";
inline constexpr std::string_view kTrayHintIdle = kProgramTitle;
inline constexpr std::string_view kPreparingDataStatus = "Подготовка данных...";

// "YMLOrvalis" in the private temporary folder.
std::filesystem::path DefaultYmlWorkFolder();

// The tray hint while reading: "Kestrel Orvalis - " + the count rounded to the
// nearest ten (ties to even) + " товаров".
std::string YmlTrayHint(long long count);

class YmlCatalogueReader : public YmlCatalogue {
public:
    // workFolder: empty for DefaultYmlWorkFolder(), found when first needed.
    explicit YmlCatalogueReader(std::filesystem::path workFolder = {}, DownloadLimits limits = {});

    std::filesystem::path PictureFolder() const override { return Work() / "Images"; }
    bool Parse(const PreparedRun& run, const std::string& source, const std::function<void(YmlOffer&)>& offer,
               std::vector<YmlCategory>& categories, RunReporter& reporter) override;

private:
    const std::filesystem::path& Work() const;

    mutable std::filesystem::path work_;
    DownloadLimits limits_;
};

}  // namespace kestrel
