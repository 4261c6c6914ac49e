// pinyin-pro's speed on a text file, as reading_bench measures ours: the text
// line by line to pinyin with tone digits, the best of several runs.
//   node pinyin_pro_speed.js PINYIN_PRO_DIR TEXT_FILE RUNS
"use strict";
const fs = require("fs");
const { pinyin } = require(process.argv[2]);
const lines = fs.readFileSync(process.argv[3], "utf8").split("\n");
const runs = Number(process.argv[4]) || 5;
let characters = 0;
for (const line of lines) characters += [...line].length;
pinyin("预热", { toneType: "num" });
const times = [];
for (let r = 0; r < runs; ++r) {
  const start = process.hrtime.bigint();
  let syllables = 0;
  for (const line of lines) syllables += pinyin(line, { toneType: "num", type: "array" }).length;
  times.push(Number(process.hrtime.bigint() - start) / 1e9);
  if (syllables === 0) throw new Error("no reading");
}
times.sort((a, b) => a - b);
process.stdout.write(`${characters} ${times[Math.floor(times.length / 2)]}\n`);
