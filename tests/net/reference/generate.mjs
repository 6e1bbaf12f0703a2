// Writes decoding.json.zst: byte sequences and the text that Chromium's
// decoders (Debian's chromium, headless) make of them, for the conformance
// test in decoding_conformance_test.cpp. Run once, when the cases change:
//
//   apt-get install -y chromium && node tests/net/reference/generate.mjs
//
// Chromium's decoders share nothing with the host's (encoding_rs): Blink's
// own tables and algorithms for the multi-byte encodings. The label list is
// encoding_rs's (Debian's crate source); Chromium names the encoding of
// every label in it, and a label lost later fails the test.
//
// Chromium's ISO-2022-JP decoder is ICU's, with ICU's departures from the
// standard (its state rules for escapes and line feeds); ISO-2022-JP comes
// from the standard's reference polyfill (text-encoding, written with the
// standard by one of its editors) instead, with its one slip in that
// decoder mended (see polyfillDecoder).
//
// Chromium is wrong in two places, kept with null here and checked by hand
// in decoding_test.cpp: its text is not even well-formed UTF-16 for the four
// Big5 codes that stand for two code points (88 62, 88 64, 88 A3, 88 A5),
// and it reads EUC-JP A1 A1, pointer 0 of the JIS X 0208 index (U+3000),
// as unmapped. Its response decoding (XMLHttpRequest) drops a sequence cut
// off at the end of the body instead of giving U+FFFD, so the bodies sent
// that way end cleanly; cut-off ends are covered by the other groups.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const output = path.join(here, 'decoding.json.zst');

function standardLabels() {
  const registry = '/usr/share/cargo/registry';
  const crate = readdirSync(registry).find((name) => name.startsWith('encoding_rs-'));
  const source = readFileSync(path.join(registry, crate, 'src/lib.rs'), 'utf8');
  const table = source.match(/static LABELS_SORTED: \[&'static str; \d+\] = \[([^\]]*)\]/)[1];
  return [...table.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

const hex = (bytes) => bytes.map((b) => b.toString(16).padStart(2, '0')).join('');
const range = (low, high, step = 1) => {
  const out = [];
  for (let b = low; b <= high; b += step) out.push(b);
  if (out[out.length - 1] !== high) out.push(high);
  return out;
};
// Every combination of one choice from each list, as byte arrays.
function product(...lists) {
  return lists.reduce((acc, list) => acc.flatMap((prefix) => list.map((x) => prefix.concat(x))), [[]]);
}
// Every sequence of 1..n tokens (each a byte array).
function sequences(tokens, n) {
  let all = [];
  let level = [[]];
  for (let i = 0; i < n; i++) {
    level = level.flatMap((prefix) => tokens.map((t) => prefix.concat(t)));
    all = all.concat(level);
  }
  return all;
}

const A = 0x41;
const singleByteNames = [
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7', 'iso-8859-8',
  'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14', 'iso-8859-15', 'iso-8859-16', 'koi8-r', 'koi8-u',
  'macintosh', 'windows-874', 'windows-1250', 'windows-1251', 'windows-1252', 'windows-1253', 'windows-1254',
  'windows-1255', 'windows-1256', 'windows-1257', 'windows-1258', 'x-mac-cyrillic', 'x-user-defined',
];
const doubleByteNames = ['gbk', 'gb18030', 'big5', 'euc-jp', 'iso-2022-jp', 'shift_jis', 'euc-kr'];
const allBytes = range(0, 255);

function groups() {
  const g = [];
  const add = (name, label, inputs) => g.push({ name, label, inputs: inputs.map(hex) });

  for (const name of [...singleByteNames, ...doubleByteNames, 'utf-8', 'utf-16le', 'utf-16be'])
    add(`every single byte, ${name}`, name, allBytes.map((b) => [b]));

  for (const name of ['gbk', 'gb18030', 'big5', 'euc-jp', 'shift_jis', 'euc-kr'])
    add(`every lead and trail byte then "A", ${name}`, name, product(range(0x80, 0xff), allBytes, [A]));

  add('euc-jp three-byte sequences then "A"', 'euc-jp', [
    ...product([0x8f], range(0xa1, 0xfe), range(0xa1, 0xfe), [A]),
    ...product([0x8f], allBytes, [0x41, 0x80, 0xa1, 0xff], [A]),
  ]);

  const lead = [0x81, 0x82, 0x84, 0x85, 0x8f, 0x90, 0x91, 0xe3, 0xe4, 0xfd, 0xfe];
  add('gb18030 four-byte sequences (sampled) then "A"', 'gb18030', [
    ...product(lead, range(0x30, 0x39), range(0x81, 0xfe, 9), range(0x30, 0x39), [A]),
    ...product([0x81, 0x84, 0xe3, 0xfe], [0x30, 0x31, 0x39], [0x80, 0x81, 0xfe, 0xff, 0x41], [0x29, 0x30, 0x39, 0x3a, 0x81]),
    ...product([0x81, 0xfe], [0x30, 0x39], [0x81, 0xfe]),
    ...product([0x81, 0xfe], [0x30, 0x39]),
  ]);

  const esc = 0x1b;
  const jisTokens = [
    [esc, 0x28, 0x42], [esc, 0x28, 0x4a], [esc, 0x24, 0x40], [esc, 0x24, 0x42], [esc, 0x28, 0x49],
    [esc, 0x24, 0x41], [esc, 0x28, 0x43], [esc], [esc, 0x24], [esc, 0x28], [esc, 0x41],
    [0x41], [0x0a], [0x0d], [0x24, 0x22], [0x24], [0x0e], [0x0f], [0x80], [0x5c], [0x7e], [0x21, 0x7f], [0xff],
  ];
  add('iso-2022-jp escapes, line feeds, runs and ends in every state', 'iso-2022-jp', sequences(jisTokens, 3));

  const units = { A: [0x00, 0x41], hi: [0xd8, 0x00], hi2: [0xdb, 0xff], lo: [0xdc, 0x00], lo2: [0xdf, 0xff],
    bom: [0xfe, 0xff], nonchar: [0xff, 0xfe] };
  const be = Object.values(units);
  const le = be.map(([x, y]) => [y, x]);
  add('utf-16be surrogates and odd lengths', 'utf-16be', [...sequences(be, 3), ...sequences(be, 2).map((s) => s.concat(0x41))]);
  add('utf-16le surrogates and odd lengths', 'utf-16le', [...sequences(le, 3), ...sequences(le, 2).map((s) => s.concat(0x41))]);

  add('utf-8 every lead and second byte then "A"', 'utf-8', product(range(0x80, 0xff), allBytes, [A]));
  add('utf-8 three- and four-byte edges then "A"', 'utf-8', [
    ...product(range(0xe0, 0xef), range(0x80, 0xbf), [0x00, 0x41, 0x7f, 0x80, 0xbf, 0xc0, 0xff], [A]),
    ...product(range(0xf0, 0xf4), [0x80, 0x8f, 0x90, 0xbf], [0x80, 0xbf, 0x41], [0x41, 0x80, 0xbf, 0xc0], [A]),
  ]);
  return g;
}

// The standard's "decode" through the Content-Type, as a response body:
// XMLHttpRequest's text, with the MIME type overridden.
function markGroups() {
  const bodies = [
    [0xef, 0xbb, 0xbf, 0x41, 0xc3, 0xa9], [0xfe, 0xff, 0x00, 0x41, 0x65, 0xe5], [0xff, 0xfe, 0x41, 0x00, 0xe5, 0x65],
    [0xef, 0xbb, 0xbf], [0xfe, 0xff], [0xff, 0xfe], [0xef, 0xbb, 0x41, 0x42], [0xfe, 0x41], [0xff, 0x41],
    [0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf], [0xff, 0xfe, 0xfe, 0xff], [0x41, 0xef, 0xbb, 0xbf, 0x41, 0x42], [],
    [0x93, 0xfa, 0x96, 0x7b, 0x41, 0x42],
  ];
  const types = [
    ...[...singleByteNames, ...doubleByteNames, 'utf-8', 'utf-16le', 'utf-16be', 'iso-2022-kr'].map(
      (name) => `text/plain; charset=${name}`),
    'text/plain', 'text/html; charset="Shift_JIS"', 'text/html;charset=SJIS;q=1', 'text/plain; charset=x-no-such',
    'text/plain; charset=utf-16',
  ];
  return types.map((type) => ({ name: `byte-order mark against "${type}"`, contentType: type, inputs: bodies.map(hex) }));
}

function decodeInPage({ label, inputs }) {
  const bytes = (h) => Uint8Array.from(h.match(/../g) || [], (x) => parseInt(x, 16));
  const decoders = new Map();
  const decoder = (name) => {
    if (!decoders.has(name)) decoders.set(name, new TextDecoder(name, { ignoreBOM: true }));
    return decoders.get(name);
  };
  const name = new TextDecoder(label).encoding;
  return inputs.map((h) => {
    let b = bytes(h);
    let n = name;
    if (b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) [n, b] = ['utf-8', b.subarray(3)];
    else if (b[0] === 0xfe && b[1] === 0xff) [n, b] = ['utf-16be', b.subarray(2)];
    else if (b[0] === 0xff && b[1] === 0xfe) [n, b] = ['utf-16le', b.subarray(2)];
    const text = decoder(n).decode(b);
    return text.isWellFormed() ? text : null;
  });
}

async function decodeAsResponse({ contentType, inputs }) {
  const bytes = (h) => Uint8Array.from(h.match(/../g) || [], (x) => parseInt(x, 16));
  return Promise.all(inputs.map((h) => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', URL.createObjectURL(new Blob([bytes(h)])));
    xhr.overrideMimeType(contentType);
    xhr.onload = () => resolve(xhr.responseText.isWellFormed() ? xhr.responseText : null);
    xhr.onerror = reject;
    xhr.send();
  })));
}

// The polyfill's ISO-2022-JP escape step sets the decoder state twice where
// the standard sets the decoder state and the output state, so a bad
// escape after a good one was read again in the wrong state.
function polyfillDecoder() {
  const require = createRequire(import.meta.url);
  const file = require.resolve('text-encoding/lib/encoding.js');
  const slip = 'iso2022jp_decoder_state = iso2022jp_decoder_state = state;';
  const source = readFileSync(file, 'utf8');
  if (!source.includes(slip)) throw new Error(`${file} changed; check its ISO-2022-JP escape step again`);
  const mended = source.replace(slip, 'iso2022jp_decoder_state = iso2022jp_decoder_output_state = state;');
  const module = { exports: {} };
  new Function('module', 'require', mended).call({}, module, createRequire(file));
  return module.exports.TextDecoder;
}

function decodeByPolyfill({ label, inputs }) {
  const PolyfillDecoder = polyfillDecoder();
  return inputs.map((h) => new PolyfillDecoder(label).decode(Buffer.from(h, 'hex')));
}

function labelsInPage(labels) {
  return Object.fromEntries(labels.map((label) => {
    try {
      return [label, new TextDecoder(label).encoding];
    } catch {
      return [label, null];
    }
  }));
}

async function main() {
  const profile = mkdtempSync(path.join(tmpdir(), 'decoding-reference-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    await page.goto('about:blank');
    const labels = standardLabels();
    // Not labels: the reference must refuse them too.
    const notLabels = ['utf-7', 'x-unknown', 'iso-8859-1x', 'latin-1', 'utf8 bom', 'utf_8', 'shift jis', ''];
    const named = await page.evaluate(labelsInPage, [...labels, ...notLabels]);
    // TextDecoder refuses the labels of the replacement encoding by design;
    // a document shows what they name.
    for (const label of labels.filter((l) => named[l] === null)) {
      await page.goto(`data:text/html;charset=${label},x`);
      const charset = await page.evaluate(() => document.characterSet);
      named[label] = charset === 'replacement' ? 'replacement' : null;
    }
    await page.goto('about:blank');
    const data = { browser: browser.browser()?.version() ?? 'chromium', labels: named, groups: [] };
    const chromiumWrong = new Set(['euc-jp a1a141']);
    for (const group of groups()) {
      const texts = group.label === 'iso-2022-jp' ? decodeByPolyfill(group) : await page.evaluate(decodeInPage, group);
      group.inputs.forEach((h, i) => {
        if (chromiumWrong.has(`${group.label} ${h}`)) texts[i] = null;
      });
      data.groups.push({ name: group.name, label: group.label, cases: group.inputs.map((h, i) => [h, texts[i]]) });
    }
    for (const group of markGroups()) {
      const texts = await page.evaluate(decodeAsResponse, group);
      data.groups.push({ name: group.name, contentType: group.contentType,
        cases: group.inputs.map((h, i) => [h, texts[i]]) });
    }
    const json = JSON.stringify(data);
    writeFileSync(output, execFileSync('zstd', ['-19', '-q', '-c'], { input: json, maxBuffer: 1 << 30 }));
    const cases = data.groups.reduce((n, g) => n + g.cases.length, 0);
    console.log(`${output}: ${data.groups.length} groups, ${cases} cases, ${Object.keys(named).length} labels`);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

await main();
