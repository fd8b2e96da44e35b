// The workbook stream of an .xls file: the "Workbook" (BIFF8) or "Book"
// (BIFF5) stream of an OLE2 compound file (read by our own reader of the
// format), or the whole file when it is a bare BIFF2-4 worksheet.
#pragma once

#include "platform/workbook/workbook.h"

#include <string>
#include <string_view>

namespace platform::xls {

// Throws WorkbookError: NotAWorkbook (a compound file without a workbook
// stream, such as a text document), PasswordProtected (an encrypted .xlsx is
// a compound file too), Damaged (a broken compound file), TooLarge (a stream
// beyond maxBytes). The messages name no file: the caller adds it.
std::string WorkbookStream(std::string_view file, std::size_t maxBytes);

}  // namespace platform::xls
