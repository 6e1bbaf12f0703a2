// What website mining looks for in a fetched page. Every search here runs in
// time linear in the text: the page's only script thread must never stall on
// a hostile or merely minified page.

// Public short-link hosts of the messengers, one place for all of them.
export const MESSENGER_HOSTS = {
  telegram: 't.me',
  whatsapp: 'wa.me',
  viber: 'viber.click',
}

// Each attempt reads at most 24 characters (every quantifier is bounded), so
// a search costs a constant per position however long the digit runs are.
const PHONE = /(\+?\d{1,4}[-.\s]?)?(\(?\d{1,4}\)?[-.\s]?)?\d{3,4}[-.\s]?\d{4,6}/g

export function findPhones(text) {
  return text.match(PHONE) ?? []
}

// A link's name part is a whole run of 5 to 32 name characters, whatever
// follows it ("/", "?", "#" or the end): a name cut short, or cut off a
// longer run, is another account. Each attempt reads at most the host and
// 33 characters.
const MESSENGER_PATTERNS = Object.fromEntries(
  Object.entries(MESSENGER_HOSTS).map(([messenger, host]) => [
    messenger,
    new RegExp(`https://${host.replaceAll('.', '\\.')}/([a-zA-Z0-9_]{5,32})(?![a-zA-Z0-9_])`, 'g'),
  ]),
)

export function findMessengerLinks(text, messenger) {
  return text.match(MESSENGER_PATTERNS[messenger]) ?? []
}

// E-mail addresses: a run of [a-zA-Z0-9._+-], "@", a run of [a-zA-Z0-9.-]
// holding a dot followed by the top-level domain. Found left to right, each
// search going on after the previous match, exactly as the global pattern
//   [a-zA-Z0-9._+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,24}(?![a-zA-Z])
// would find them, less the matches dropped below. A backtracking engine runs
// that pattern in quadratic time on a long run of address characters without
// "@"; this scan looks at each character a bounded number of times.
//
// The top-level domain is the whole run of 2 to 24 letters after the last
// usable dot, never a cut-off part of it ("john@company.travel" stays whole).
// Dropped, because they are not addresses or would be reported cut short:
// - a match whose top-level domain is a file extension, or runs straight into
//   a digit ("logo@2x.png", "clip@2x.mp4");
// - a match that starts right after a letter of the Latin, Cyrillic or Greek
//   script or a digit that the local part cannot take ("müller@example.de"
//   would give "ller@example.de"). A combining mark joins when the letter it
//   sits on does ("mu\u0308ller"). Scripts written without spaces (Chinese,
//   Japanese, Thai) never join an address, marks on their letters included.
// Picture, font, style, script, audio and video extensions; those that are
// also top-level domains (ai, coffee, map, mov, pl) are left out, and those
// with digits (mp3, mp4, woff2) are caught by the digit rule.
export const FILE_EXTENSIONS = new Set([
  'png', 'jpg', 'jpeg', 'jpe', 'jfif', 'pjpeg', 'pjp', 'gif', 'webp', 'avif', 'apng', 'svg', 'svgz', 'ico', 'cur',
  'bmp', 'dib', 'tif', 'tiff', 'heic', 'heif', 'jxl', 'psd', 'eps', 'emf', 'wmf', 'tga', 'pcx', 'xcf',
  'woff', 'ttf', 'otf', 'eot', 'ttc', 'fon', 'fnt', 'pfb', 'pfm',
  'css', 'scss', 'sass', 'less', 'styl',
  'js', 'mjs', 'cjs', 'jsx', 'ts', 'tsx',
  'ogg', 'oga', 'opus', 'wav', 'weba', 'aac', 'flac', 'wma', 'aiff', 'aif', 'mid', 'midi', 'amr',
  'avi', 'mkv', 'webm', 'wmv', 'flv', 'ogv', 'mpg', 'mpeg', 'mts',
])
const MIN_TLD = 2
const MAX_TLD = 24
// What may not stand right before an address, under any marks (see above).
const JOINS_ADDRESS = /^(?:[\p{sc=Latin}\p{sc=Cyrillic}\p{sc=Greek}]|\p{Nd})$/u
const MARK = /^\p{M}$/u

const DOT = 46
const isLetter = (c) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90)
const isDigit = (c) => c >= 48 && c <= 57
const isDomainChar = (c) => isLetter(c) || isDigit(c) || c === DOT || c === 45 // -
const isLocalChar = (c) => isDomainChar(c) || c === 95 || c === 43 // _ +
const isHighSurrogate = (c) => c >= 0xd800 && c <= 0xdbff
const isLowSurrogate = (c) => c >= 0xdc00 && c <= 0xdfff

export function findEmails(text) {
  const found = []
  let searchFrom = 0
  let at = text.indexOf('@', searchFrom)
  while (at !== -1) {
    const end = at > searchFrom && isLocalChar(text.charCodeAt(at - 1)) ? domainEnd(text, at + 1) : -1
    if (end === -1) {
      at = text.indexOf('@', at + 1)
      continue
    }
    let start = at - 1
    while (start > searchFrom && isLocalChar(text.charCodeAt(start - 1))) start--
    const match = text.slice(start, end)
    if (!isFileName(text, match, end) && !joinsPrevious(text, start)) found.push(match)
    searchFrom = end
    at = text.indexOf('@', end)
  }
  return found
}

// The end of the domain that starts at `from`, or -1 when there is none: the
// domain runs to the end of the top-level domain after the last dot (not the
// first character) of the run of domain characters that is followed by 2 to
// 24 letters and then no further letter.
function domainEnd(text, from) {
  let end = -1
  let i = from
  while (i < text.length) {
    const c = text.charCodeAt(i)
    if (c === DOT && i > from) {
      let tldEnd = i + 1
      while (tldEnd < text.length && isLetter(text.charCodeAt(tldEnd))) tldEnd++
      const tldLength = tldEnd - i - 1
      if (tldLength >= MIN_TLD && tldLength <= MAX_TLD) end = tldEnd
      i = tldEnd
    } else if (isDomainChar(c)) {
      i++
    } else {
      break
    }
  }
  return end
}

function isFileName(text, match, end) {
  return isDigit(text.charCodeAt(end)) || FILE_EXTENSIONS.has(match.slice(match.lastIndexOf('.') + 1).toLowerCase())
}

function joinsPrevious(text, start) {
  if (start === 0 || isLocalChar(text.charCodeAt(start - 1))) return false // where the previous match ended
  // Marks lie between matches, so each is passed over once in all.
  let i = start
  while (i > 0) {
    const character = characterBefore(text, i)
    if (!MARK.test(character)) return JOINS_ADDRESS.test(character)
    i -= character.length
  }
  return false
}

// The code point that ends at `end`, a surrogate pair taken whole.
function characterBefore(text, end) {
  const isPair = end >= 2 && isLowSurrogate(text.charCodeAt(end - 1)) && isHighSurrogate(text.charCodeAt(end - 2))
  return String.fromCodePoint(text.codePointAt(isPair ? end - 2 : end - 1))
}
