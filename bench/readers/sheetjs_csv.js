// The first worksheet as CSV through SheetJS (the npm package "xlsx", found
// through NODE_PATH), numbers as stored (not through their cell format), as
// the other readers write them.
const XLSX = require("xlsx");
const book = XLSX.readFile(process.argv[2], { dense: true });
process.stdout.write(XLSX.utils.sheet_to_csv(book.Sheets[book.SheetNames[0]], { rawNumbers: true }));
