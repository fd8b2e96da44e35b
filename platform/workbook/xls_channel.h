// What the .xls reading program and the workbook layer say to each other over
// their socket. The program is started with the file, the limits and nothing
// else; it answers the book's worksheet count, then, for each sheet number it
// is sent (a 4-byte number; 0 or the end of the socket ends it), the sheet's
// extent and rows. Numbers are in the machine's own byte order: both ends are
// the same build.
//
//   book:   kOk, u32 count                      | kError, u8 kind, u32 n, n bytes of detail
//   sheet:  kOk, u32 lastRow, u32 lastColumn     | kError ...
//           then rows: kRow, u32 row, u16 cells, each cell: tag and value
//           ending with kEnd, or kError ... when the sheet turns out damaged
//   cell:   kEmpty | kNumber f64 | kDate f64 | kBoolean u8 | kText u32 n, n bytes (UTF-8)
#pragma once

#include <cstdint>

namespace platform::xls {

enum Reply : unsigned char { kOk = 0, kError = 1, kRow = 'R', kEnd = 'E' };
enum CellTag : unsigned char { kEmpty = 0, kNumber = 1, kText = 2, kDate = 3, kBoolean = 4 };

// The program's arguments after its name, in this order.
enum ReaderArg { kArgFile = 1, kArgMemoryBytes, kArgMaxFileBytes, kArgMaxRow, kArgMaxColumn, kArgMaxStrings,
                 kArgCount };

}  // namespace platform::xls
