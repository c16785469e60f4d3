// Prints the single-character readings table of the npm package pinyin-pro,
// one character a line: the character, a tab and its readings in the
// package's order, most used first, with tone marks ("行\txíng háng hàng héng").
//   node pinyin_pro_readings.mjs <folder of the installed pinyin-pro package>
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const folder = process.argv[2];
if (!folder) {
    console.error('usage: node pinyin_pro_readings.mjs <pinyin-pro folder>');
    process.exit(2);
}
const table = path.join(path.resolve(folder), 'dist', 'esm', 'data', 'dict1.mjs');
const { default: dict } = await import(pathToFileURL(table).href);
const lines = [];
dict.NumberDICT.forEach((readings, code) => {
    if (readings) lines.push(String.fromCharCode(code) + '\t' + readings);
});
for (const [character, readings] of dict.StringDICT) lines.push(character + '\t' + readings);
if (lines.length < 10000) {
    console.error(`${table}: only ${lines.length} characters; the table's layout may have changed`);
    process.exit(1);
}
process.stdout.write(lines.join('\n') + '\n');
