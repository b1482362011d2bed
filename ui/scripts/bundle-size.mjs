// Prints the production bundle's size, file by file and in total, raw and gzipped, and fails the build when the
// gzipped total passes the budget: the whole front end is embedded in the program, so its size is shipped size.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { gzipSync } from "node:zlib";

const BUDGET_BYTES = 400 * 1024;
const dist = new URL("../dist/", import.meta.url).pathname;

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
let raw = 0;
let gzipped = 0;
const rows = walk(dist)
  .filter((p) => /\.(js|css|html|woff2?|svg)$/.test(p))
  .sort()
  .map((path) => {
    const bytes = readFileSync(path);
    const gz = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzipped += gz;
    return `  ${relative(dist, path).padEnd(40)} ${kb(bytes.length).padStart(10)} ${kb(gz).padStart(10)} gzip`;
  });

console.log("production bundle (dist):");
console.log(rows.join("\n"));
console.log(`bundle size: ${kb(raw)} raw, ${kb(gzipped)} gzipped (budget ${kb(BUDGET_BYTES)} gzipped)`);
if (gzipped > BUDGET_BYTES) {
  console.error(`bundle too large: ${kb(gzipped)} gzipped exceeds the ${kb(BUDGET_BYTES)} budget`);
  process.exit(1);
}
