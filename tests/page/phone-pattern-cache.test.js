import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { pathToFileURL } from 'node:url'
import { afterAll, describe, expect, test } from 'vitest'
import fc from 'fast-check'
import { phonePatternCache } from '../../tools/phone-pattern-cache.mjs'

const library = resolve('node_modules/libphonenumber-js')
const helperPath = join(library, 'es6/helpers/matchesEntirely.js')
const { default: original } = await import(pathToFileURL(helperPath).href)

function load(id) {
  return phonePatternCache().load.call({ error: (message) => { throw new Error(message) } }, id)
}

async function moduleOf(source) {
  return (await import(`data:text/javascript,${encodeURIComponent(source)}`)).default
}

// Every pattern text of the full metadata: the texts the helper is given.
function patternTexts(value, found = new Set()) {
  if (typeof value === 'string' && /\\d|\[/.test(value)) found.add(value)
  else if (value && typeof value === 'object') Object.values(value).forEach((item) => patternTexts(item, found))
  return found
}
const patterns = [...patternTexts(JSON.parse(readFileSync(join(library, 'metadata.max.json'), 'utf8')))]

describe('the phone-number library with its patterns compiled once', () => {
  const temporary = mkdtempSync(join(tmpdir(), 'tovrello-phone-helper-'))
  afterAll(() => rmSync(temporary, { recursive: true, force: true }))

  test('answers as the helper of the library does, on first use of a pattern and after', async () => {
    const cached = await moduleOf(load(helperPath))
    const digits = fc.stringMatching(/^[0-9]{0,17}$/)
    fc.assert(
      fc.property(fc.constantFrom(...patterns), fc.array(digits, { minLength: 1, maxLength: 4 }), (pattern, texts) => {
        for (const text of [...texts, ...texts]) expect(cached(text, pattern)).toBe(original(text, pattern))
      }),
      { numRuns: 2000 },
    )
    for (const text of [undefined, null, '']) expect(cached(text, '\\d{0}')).toBe(original(text, '\\d{0}'))
  })

  test('leaves every other module alone', () => {
    expect(load(join(library, 'es6/helpers/getNumberType.js'))).toBeNull()
  })

  test('stops the build when the helper of the library has changed', () => {
    const changed = join(temporary, 'node_modules/libphonenumber-js/es6/helpers')
    mkdirSync(changed, { recursive: true })
    writeFileSync(join(changed, 'matchesEntirely.js'), 'export default (text, pattern) => new RegExp(`^${pattern}$`, "u").test(text)\n')
    expect(() => load(join(changed, 'matchesEntirely.js'))).toThrow(/no longer compiles its pattern/)
  })
})
