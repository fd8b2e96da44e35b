// The cell formats of an .xlsx book (styles part), as the number cells under
// them read: plain numbers, dates or money.
#pragma once

#include "platform/workbook/workbook_internal.h"
#include "platform/workbook/zip_part.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::workbook_detail {

// The kind of each cell format (<cellXfs>), by its number format: the book's
// own code for the id, else the built-in meaning of the id. Empty when part is
// empty or missing. Throws WorkbookError.
std::shared_ptr<const std::vector<NumberFormatKind>> ReadStyleKinds(const ZipArchive& zip, const std::string& part,
                                                                    const WorkbookLimits& limits);

}  // namespace platform::workbook_detail
