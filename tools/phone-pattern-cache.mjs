// A Vite plugin for the phone-number library. Its helper matchesEntirely
// compiles a regular expression from a metadata text on every call, and
// reading one number calls it for each kind the number might be: in the
// page, most of a record's reading time went to compiling the same few
// expressions again. The metadata texts are fixed, so the page build gives
// the library a helper that compiles each text once and keeps it: at most
// one expression per pattern of the metadata, a few thousand at most.
//
// The build fails when the library's helper is no longer the one replaced
// here, so that an upgrade of the library is looked at before it ships.
import { readFileSync } from 'node:fs'

const HELPER = /[\\/]libphonenumber-js[\\/]es6[\\/]helpers[\\/]matchesEntirely\.js$/

// What the library's helper computes, written out so a change to it shows.
const REPLACED = "return new RegExp('^(?:' + regularExpressionText + ')$').test(text);"

// The same test with the expression kept. Without the g or y flag, test()
// keeps no state between calls, so one expression serves every caller.
export const CACHED_HELPER = `const compiled = new Map()
export default function matchesEntirely(text, regularExpressionText) {
  let expression = compiled.get(regularExpressionText)
  if (expression === undefined) {
    expression = new RegExp('^(?:' + regularExpressionText + ')$')
    compiled.set(regularExpressionText, expression)
  }
  return expression.test(text || '')
}
`

export function phonePatternCache() {
  return {
    name: 'phone-pattern-cache',
    load(id) {
      const file = id.split('?')[0]
      if (!HELPER.test(file)) return null
      if (!readFileSync(file, 'utf8').includes(REPLACED)) {
        this.error(`${file} no longer compiles its pattern as expected; check that CACHED_HELPER in tools/phone-pattern-cache.mjs still computes the same`)
      }
      return CACHED_HELPER
    },
  }
}
