// What each stage of an import run takes from the run's settings: the one
// place where the settings are turned into the reader's options and the
// writer's settings (the run and the benchmarks both use it).
#pragma once

#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/settings/settings.h"
#include "kestrel/core/sql/sql_writer_settings.h"

namespace kestrel {

// The price-list reader's options: the input file trimmed, the sheet, the
// rows and the delimiter as they stand.
PriceListOptions PriceListOptionsOf(const KestrelSettings& settings, RunMode mode);

// The SQL writer's settings; `ymlInput` when the input is a YML catalogue.
SqlWriterSettings SqlWriterSettingsOf(const KestrelSettings& settings, bool ymlInput);

}  // namespace kestrel
