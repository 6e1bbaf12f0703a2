// Reference decoder for the conformance test: Node's TextDecoder (ICU-based)
// behind the standard's decode algorithm (byte-order mark first).
//   node decode_reference.mjs INPUT.json
// INPUT: {"labels": [label...], "cases": [[label, hex]...]}
// Output: {"labels": {label: name or null}, "cases": [text or null...]},
// null where Node does not support the label.
import { readFileSync } from 'node:fs';

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));

function encodingOf(label) {
  try {
    return new TextDecoder(label).encoding;
  } catch {
    return null;
  }
}

const decoders = new Map();
function decoderFor(name) {
  if (!decoders.has(name)) decoders.set(name, new TextDecoder(name, { ignoreBOM: true }));
  return decoders.get(name);
}

function decode(label, bytes) {
  let name = encodingOf(label);
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) [name, bytes] = ['utf-8', bytes.subarray(3)];
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) [name, bytes] = ['utf-16be', bytes.subarray(2)];
  else if (bytes[0] === 0xff && bytes[1] === 0xfe) [name, bytes] = ['utf-16le', bytes.subarray(2)];
  return name === null ? null : decoderFor(name).decode(bytes);
}

const labels = Object.fromEntries(input.labels.map((label) => [label, encodingOf(label)]));
const cases = input.cases.map(([label, hex]) => decode(label, Buffer.from(hex, 'hex')));
process.stdout.write(JSON.stringify({ labels, cases }));
