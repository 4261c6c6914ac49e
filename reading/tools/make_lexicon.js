#!/usr/bin/env node
// Turns the pinyin-pro lexicon into the compact file the reading front end maps
// into memory (see reading/lexicon_file.h for the layout).
//
//   make_lexicon.js PINYIN_PRO_DIR COMPLETE_JSON OUTPUT
"use strict";

const fs = require("fs");
const path = require("path");

const MAGIC = "VKLEX001";
const EMPTY = 0xffffffff;
const IS_WORD = 1;
const HAS_LONGER = 2;

function fail(message) {
  process.stderr.write(`make_lexicon: ${message}\n`);
  process.exit(1);
}

if (process.argv.length !== 5) fail("usage: make_lexicon.js PINYIN_PRO_DIR COMPLETE_JSON OUTPUT");
const [, , pinyinProDir, completePath, outputPath] = process.argv;
const { pinyin } = require(path.resolve(pinyinProDir));
const complete = JSON.parse(fs.readFileSync(completePath, "utf8"));

const TONE_MARKS = {
  ā: ["a", 1], á: ["a", 2], ǎ: ["a", 3], à: ["a", 4],
  ē: ["e", 1], é: ["e", 2], ě: ["e", 3], è: ["e", 4],
  ī: ["i", 1], í: ["i", 2], ǐ: ["i", 3], ì: ["i", 4],
  ō: ["o", 1], ó: ["o", 2], ǒ: ["o", 3], ò: ["o", 4],
  ū: ["u", 1], ú: ["u", 2], ǔ: ["u", 3], ù: ["u", 4],
  ǖ: ["v", 1], ǘ: ["v", 2], ǚ: ["v", 3], ǜ: ["v", 4], ü: ["v", 0],
  ḿ: ["m", 2], ǹ: ["n", 4], ń: ["n", 2], ň: ["n", 3],
};

// "hǎng" -> "hang3", "le" -> "le5", "lüè" -> "lve4"; null when it is no syllable.
function toneDigits(marked) {
  let base = "";
  let tone = 5;
  for (const c of marked.normalize("NFC")) {
    if (c >= "a" && c <= "z") {
      base += c;
    } else if (TONE_MARKS[c]) {
      base += TONE_MARKS[c][0];
      if (TONE_MARKS[c][1]) tone = TONE_MARKS[c][1];
    } else if (c === "\u0300" || c === "\u0301") {
      tone = c === "\u0300" ? 4 : 2;  // a combining mark left by NFC (m̀)
    } else {
      return null;
    }
  }
  return base ? base + tone : null;
}

function numberedToDigits(numbered) {
  const m = /^([a-zü]+)([0-5])$/.exec(numbered);
  if (!m) return null;
  const tone = m[2] === "0" ? "5" : m[2];
  return m[1].replace(/ü/g, "v") + tone;
}

const syllables = new Map();  // "hang2" -> id
function syllableId(text) {
  if (!syllables.has(text)) {
    if (syllables.size >= 0xffff) fail("too many syllables");
    syllables.set(text, syllables.size);
  }
  return syllables.get(text);
}

function isHan(cp) {
  return (cp >= 0x3400 && cp <= 0x9fff) || (cp >= 0xf900 && cp <= 0xfaff) ||
         (cp >= 0x20000 && cp <= 0x3134f) || cp === 0x3007;
}

// Single characters: every reading, most frequent first, and the character's
// frequency where the word list has one.
const singleFrequency = new Map();
for (const [word, entry] of Object.entries(complete)) {
  const chars = [...word];
  if (chars.length === 1 && Array.isArray(entry)) singleFrequency.set(word, Number(entry[1]) || 0);
}
// A character the word list has no frequency for (不, for one) is given the
// frequencies of the words it is part of.
const partFrequency = new Map();
for (const [word, entry] of Object.entries(complete)) {
  const wordChars = [...word];
  if (wordChars.length < 2 || !Array.isArray(entry)) continue;
  for (const c of new Set(wordChars)) {
    if (!singleFrequency.has(c)) partFrequency.set(c, (partFrequency.get(c) || 0) + (Number(entry[1]) || 0));
  }
}
const chars = [];
const ranges = [[0x3007, 0x3007], [0x3400, 0x9fff], [0xf900, 0xfaff], [0x20000, 0x3134f]];
for (const [first, last] of ranges) {
  for (let cp = first; cp <= last; ++cp) {
    const c = String.fromCodePoint(cp);
    const readings = pinyin(c, { multiple: true, type: "array", toneType: "num" });
    const ids = [];
    for (const r of readings) {
      const s = numberedToDigits(r);
      if (s && !ids.includes(syllableId(s))) ids.push(syllableId(s));
    }
    if (ids.length) chars.push({ cp, ids, freq: singleFrequency.get(c) || partFrequency.get(c) || 0 });
  }
}

// Words of two characters or more, and every prefix of them, in one table.
const entries = new Map();  // key: the characters as a string
let longest = 1;
let skipped = 0;
for (const [word, entry] of Object.entries(complete)) {
  const wordChars = [...word];
  if (wordChars.length < 2 || !Array.isArray(entry)) continue;
  if (!wordChars.every((c) => isHan(c.codePointAt(0)))) { ++skipped; continue; }
  const parts = String(entry[0]).trim().split(/\s+/);
  if (parts.length !== wordChars.length) { ++skipped; continue; }
  const ids = [];
  for (const p of parts) {
    const s = toneDigits(p);
    if (!s) break;
    ids.push(syllableId(s));
  }
  if (ids.length !== wordChars.length) { ++skipped; continue; }
  const freq = Number(entry[1]) || 0;
  longest = Math.max(longest, wordChars.length);
  const own = entries.get(word);
  if (own && own.flags & IS_WORD && own.freq >= freq) continue;
  entries.set(word, { chars: wordChars, ids, freq, flags: (own ? own.flags : 0) | IS_WORD });
  for (let n = 2; n < wordChars.length; ++n) {
    const prefix = wordChars.slice(0, n).join("");
    const p = entries.get(prefix);
    if (p) p.flags |= HAS_LONGER;
    else entries.set(prefix, { chars: wordChars.slice(0, n), ids: [], freq: 0, flags: HAS_LONGER });
  }
}

// FNV-1a over the code points, as lexicon.cpp computes it.
function hashChars(cps) {
  let h = 0x811c9dc5;
  for (const cp of cps) {
    for (let shift = 0; shift < 32; shift += 8) {
      h ^= (cp >>> shift) & 0xff;
      h = Math.imul(h, 0x01000193) >>> 0;
    }
  }
  return h >>> 0;
}

// log of the relative frequency; words and single characters share the scale
function logFreq(freq) {
  return Math.log(Math.max(freq, 1e-13));
}

// Records: u8 length, u8 flags, u16 0, f32 log frequency, u32 chars[length],
// u16 syllables[length] when a word, padded to 4 bytes.
const records = [];
let recordBytes = 0;
for (const e of entries.values()) {
  const n = e.chars.length;
  let size = 8 + 4 * n + (e.flags & IS_WORD ? 2 * n : 0);
  size = (size + 3) & ~3;
  records.push({ e, offset: recordBytes, size });
  recordBytes += size;
}
let slots = 1;
while (slots < records.length * 2) slots *= 2;
const table = new Uint32Array(slots).fill(EMPTY);
for (let i = 0; i < records.length; ++i) {
  const cps = records[i].e.chars.map((c) => c.codePointAt(0));
  let at = hashChars(cps) & (slots - 1);
  while (table[at] !== EMPTY) at = (at + 1) & (slots - 1);
  table[at] = records[i].offset;
}

// Syllable texts, NUL-ended, and their offsets.
const syllableTexts = [...syllables.keys()];
const syllableOffsets = new Uint32Array(syllableTexts.length);
let syllableBytes = 0;
for (let i = 0; i < syllableTexts.length; ++i) {
  syllableOffsets[i] = syllableBytes;
  syllableBytes += syllableTexts[i].length + 1;
}

// Characters: u32 code point, u32 index of its first reading, u16 count,
// u16 0, f32 log frequency; sorted by code point.
let readingCount = 0;
for (const c of chars) readingCount += c.ids.length;

const align4 = (n) => (n + 3) & ~3;
const HEADER = 64;
const layout = {};
let at = HEADER;
layout.syllableOffsets = at; at += 4 * syllableTexts.length;
layout.syllableTexts = at; at = align4(at + syllableBytes);
layout.chars = at; at += 16 * chars.length;
layout.readings = at; at = align4(at + 2 * readingCount);
layout.table = at; at += 4 * slots;
layout.records = at; at += recordBytes;
const size = at;

const out = Buffer.alloc(size);
out.write(MAGIC, 0, "latin1");
const header = [
  size, syllableTexts.length, layout.syllableOffsets, layout.syllableTexts, chars.length,
  layout.chars, readingCount, layout.readings, slots, layout.table, records.length,
  layout.records, recordBytes, longest,
];
header.forEach((v, i) => out.writeUInt32LE(v >>> 0, 8 + 4 * i));
for (let i = 0; i < syllableTexts.length; ++i) {
  out.writeUInt32LE(syllableOffsets[i], layout.syllableOffsets + 4 * i);
  out.write(syllableTexts[i], layout.syllableTexts + syllableOffsets[i], "latin1");
}
let reading = 0;
chars.forEach((c, i) => {
  const base = layout.chars + 16 * i;
  out.writeUInt32LE(c.cp, base);
  out.writeUInt32LE(reading, base + 4);
  out.writeUInt16LE(c.ids.length, base + 8);
  out.writeFloatLE(logFreq(c.freq), base + 12);
  for (const id of c.ids) out.writeUInt16LE(id, layout.readings + 2 * reading++);
});
for (let i = 0; i < slots; ++i) out.writeUInt32LE(table[i], layout.table + 4 * i);
for (const { e, offset } of records) {
  const base = layout.records + offset;
  out.writeUInt8(e.chars.length, base);
  out.writeUInt8(e.flags, base + 1);
  out.writeFloatLE(logFreq(e.freq), base + 4);
  e.chars.forEach((c, k) => out.writeUInt32LE(c.codePointAt(0), base + 8 + 4 * k));
  if (e.flags & IS_WORD) {
    e.ids.forEach((id, k) => out.writeUInt16LE(id, base + 8 + 4 * e.chars.length + 2 * k));
  }
}
fs.mkdirSync(path.dirname(path.resolve(outputPath)), { recursive: true });
const temporary = `${outputPath}.tmp`;
fs.writeFileSync(temporary, out);
fs.renameSync(temporary, outputPath);
process.stdout.write(
    `make_lexicon: ${records.length} entries (${skipped} words skipped), ${chars.length} characters, ` +
    `${syllableTexts.length} syllables, ${(size / 1048576).toFixed(1)} MB\n`);
