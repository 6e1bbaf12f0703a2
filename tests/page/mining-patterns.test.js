import { describe, expect, test } from 'vitest'
import { seededRandom } from '../fixtures/seeded-random.mjs'
import { readFileSync } from 'node:fs'
import { FILE_EXTENSIONS, findEmails, findMessengerLinks, findPhones } from '../../web/app/lib/contact-patterns.js'

// The e-mail scan must find exactly what the published pattern finds, apart
// from deliberate changes: the local part takes "+", a top-level domain is the
// whole letter run of 2 to 24 letters (the pattern cut it to 4), and a match is
// dropped when it is a file name (a file extension as top-level domain, or a
// digit right after it) or when it would be cut short (a letter or digit that
// the local part cannot take stands right before it).
// Backtracking patterns are fine as references on short texts.
const ORIGINAL = /[a-zA-Z0-9._+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,4}/g
const WHOLE_TLD = /[a-zA-Z0-9._+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,24}(?![a-zA-Z])/g
const FILE_EXTENSION = /\.(png|jpe?g|gif|webp|avif|svg|ico|bmp|css|m?js|woff|ttf|otf|eot|tiff|heic)$/i
const JOINING = /^[\p{sc=Latin}\p{sc=Cyrillic}\p{sc=Greek}\p{Nd}]$/u
const LOCAL = /[a-zA-Z0-9._+-]/
// The character that a match's preceding marks sit on, if any.
const UNDER_MARKS = /(\P{M})\p{M}*$/u
function reference(pattern, text) {
  return [...text.matchAll(pattern)]
    .filter(({ 0: match, index }) => {
      const before = text.slice(0, index)
      const base = UNDER_MARKS.exec(before)?.[1] ?? ''
      const fileName = FILE_EXTENSION.test(match) || /\d/.test(text[index + match.length] ?? '')
      return !fileName && (LOCAL.test(before.at(-1) ?? '') || !JOINING.test(base))
    })
    .map(({ 0: match }) => match)
}

const pick = (next, items) => items[Math.floor(next() * items.length)]

function texts(count, length, pieces, seed) {
  const next = seededRandom(seed)
  return Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(next() * length) }, () => pick(next, pieces)).join(''))
}

const SYMBOLS = ['@', '@', '.', '.', '-', '_', ' ', '1', '9', 'é', 'д', '٣', 'の', '"', '<', '\n', '+', '\u0301', 'น\u0e49', '𝒜']
const SHORT_WORDS = ['a', 'b', 'Z', 'ab', 'com', 'info', 'png', 'js', 'Js', 'ai', 'mjs']
const LONG_WORDS = ['travel', 'photography', 'x'.repeat(24), 'y'.repeat(25), 'z'.repeat(23), 'woff', 'jpeg']

// The texts on which the scan and the reference disagree (the first few).
function disagreements(texts, pattern) {
  const json = (list) => JSON.stringify(list)
  return texts
    .filter((text) => json(findEmails(text)) !== json(reference(pattern, text)))
    .slice(0, 5)
    .map((text) => ({ text, scan: findEmails(text), reference: reference(pattern, text) }))
}

function allTexts(alphabet, maxLength) {
  const all = []
  let layer = ['']
  for (let length = 1; length <= maxLength; length++) {
    layer = layer.flatMap((text) => alphabet.map((c) => text + c))
    for (const text of layer) all.push(text)
  }
  return all
}

describe('e-mail scan', () => {
  test('matches the pattern with whole top-level domains, on random texts', () => {
    expect(disagreements(texts(20_000, 16, [...SYMBOLS, ...SHORT_WORDS, ...LONG_WORDS], 1), WHOLE_TLD)).toEqual([])
  })

  // Where no letter run is longer than four letters the cut never happens,
  // so the scan must agree with the published pattern itself.
  test('matches the published pattern where no top-level domain is cut', () => {
    const uncut = texts(40_000, 16, [...SYMBOLS, ...SYMBOLS, ...SHORT_WORDS], 2).filter((text) => !/[a-zA-Z]{5}/.test(text))
    expect(uncut.length).toBeGreaterThan(10_000)
    expect(disagreements(uncut, ORIGINAL)).toEqual([])
  })

  test('matches on every short text over the characters that matter', () => {
    expect(disagreements(allTexts(['a', '.', '@', '-', '_', ' '], 7), WHOLE_TLD)).toEqual([])
  })

  test.each([
    ['a file name with a picture extension', 'logo@2x.png icon@3x.PNG', []],
    ['a long top-level domain kept whole', 'john@company.travel', ['john@company.travel']],
    ['a 25-letter run is no top-level domain', `a@b.${'x'.repeat(25)}`, []],
    ['the domain runs to the last usable dot', 'a@b.com.uk', ['a@b.com.uk']],
    ['a dot before too many letters is not usable', `a@b.cc.${'x'.repeat(25)}`, ['a@b.cc']],
    ['a top-level domain running into a digit is a file name', 'a@b.com1 clip@2x.mp4 ok@b.com', ['ok@b.com']],
    ['file names of every kind', 'hero@2x.avif icons@2x.ttf f@1.otf f@1.eot p@2x.tiff p@2x.heic app@1.4.mjs s@2x.scss', []],
    ['extensions that are also top-level domains stay addresses', 'studio@design.ai biuro@firma.pl', ['studio@design.ai', 'biuro@firma.pl']],
    ['"+" belongs to the local part', 'john+orders@shop.example', ['john+orders@shop.example']],
    ['a Latin letter the local part cannot take drops the match', 'müller@firma.de josé@empresa.es', []],
    ['so does a Cyrillic or Greek letter or a non-ASCII digit', 'дinfo@a.ru αinfo@a.gr ３info@a.jp', []],
    ['scripts written without spaces do not join', 'お问い合わせはinfo@example.jpまで 请联系sales@shop.cn', ['info@example.jp', 'sales@shop.cn']],
    ['a Thai tone mark sits on a letter that does not join', 'ส่งอีเมลมาที่อีเมลนี้sales@example.co.th', ['sales@example.co.th']],
    ['marks on a Devanagari or Japanese letter do not join', 'संपर्कinfo@a.in がinfo@b.jp ガ\u3099x@c.jp', ['info@a.in', 'info@b.jp', 'x@c.jp']],
    ['a mark on a Latin or Cyrillic letter joins', 'mu\u0308ller@firma.de и\u0306info@a.ru', []],
    ['a mark with nothing under it does not join', '\u0301info@a.de', ['info@a.de']],
    ['a mark on an astral digit or letter takes the whole pair', '𝟎\u0301info@a.de \u{1DF00}\u0301info@a.eu 𠀀\u0301info@b.cn', ['info@b.cn']],
    ['the search goes on after a match', 'a@b.co@c.de', ['a@b.co']],
    ['the local part starts where the previous match ended', 'x@y.com.z@w.org', ['x@y.com', '.z@w.org']],
    ['no local part', ' @b.com', []],
    ['no dot after the first domain character', 'a@.com', []],
    ['a dot right after "@" counts as a domain character', 'a@..com', ['a@..com']],
  ])('%s', (_, text, expected) => {
    expect(findEmails(text)).toEqual(expected)
    if (!/[a-zA-Z]{5}/.test(text)) expect(reference(ORIGINAL, text)).toEqual(expected)
  })
})

// An extension that is also a top-level domain would hide real addresses
// (".ai", ".pl"). The public suffix list names every top-level domain.
test('no file extension taken for a file name is a top-level domain', () => {
  const suffixes = readFileSync('/usr/share/publicsuffix/public_suffix_list.dat', 'utf8').split('\n')
  const topLevel = new Set(suffixes.filter((line) => line && !line.startsWith('//') && !line.includes('.')))
  expect(topLevel.has('com')).toBe(true)
  expect([...FILE_EXTENSIONS].filter((extension) => topLevel.has(extension))).toEqual([])
})

describe('phone pattern', () => {
  test.each([
    ['a number with spaces', 'Call 020 7946 0958 now', ['020 7946 0958']],
    ['country code and area code in brackets', 'Tel: +1 (555) 123-4567.', ['+1 (555) 123-4567']],
    ['long digit runs split into the longest form', '9'.repeat(40), ['9'.repeat(18), '9'.repeat(18)]],
    ['single digits between spaces never match', '1 '.repeat(50), []],
  ])('%s', (_, text, expected) => {
    expect(findPhones(text)).toEqual(expected)
  })
})

describe('messenger links', () => {
  test.each([
    ['telegram', 'https://t.me/smithjones_law/', ['https://t.me/smithjones_law']],
    ['telegram', 'https://t.me/shopchannel/12', ['https://t.me/shopchannel']],
    ['telegram', 'https://t.me/shopchannel?start=1', ['https://t.me/shopchannel']],
    ['telegram', 'https://t.me/shopchannel#top', ['https://t.me/shopchannel']],
    ['telegram', '"https://t.me/shopchannel"', ['https://t.me/shopchannel']],
    ['telegram', 'https://t.me/shopchannel', ['https://t.me/shopchannel']],
    ['telegram', 'https://t.me/abcde/1 https://t.me/abcde', ['https://t.me/abcde', 'https://t.me/abcde']],
    ['telegram', `https://t.me/${'n'.repeat(32)}/ https://t.me/${'n'.repeat(33)}/`, [`https://t.me/${'n'.repeat(32)}`]],
    ['telegram', 'https://t.me/abcd https://t.me/abcd/', []],
    ['telegram', 'https://tXme/abcdef', []],
    ['telegram', 'http://t.me/abcdef', []],
    ['whatsapp', 'https://wa.me/447946000000/ https://wa.me/447946000001?text=hi', ['https://wa.me/447946000000', 'https://wa.me/447946000001']],
    ['viber', 'https://viber.click/447946000000#x', ['https://viber.click/447946000000']],
  ])('%s: %s', (messenger, text, expected) => {
    expect(findMessengerLinks(text, messenger)).toEqual(expected)
  })
})
