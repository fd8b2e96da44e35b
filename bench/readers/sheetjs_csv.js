// The first worksheet as CSV through SheetJS (the npm package "xlsx", found
// through NODE_PATH).
const XLSX = require("xlsx");
const book = XLSX.readFile(process.argv[2], { dense: true });
process.stdout.write(XLSX.utils.sheet_to_csv(book.Sheets[book.SheetNames[0]]));
