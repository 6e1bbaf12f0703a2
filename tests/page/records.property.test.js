// The records handler on any sequence of relays, with mining finishing in
// any order: one row per id in the store, none lost.
import { describe, it, expect, vi, beforeEach } from 'vitest'
import fc from 'fast-check'
import { createRecords, idKey } from '../../web/app/lib/records.js'
import { createFakeTable } from './fake-table.js'

// Few ids, so that copies of one listing meet; 5 and "5" are one listing.
const id = fc.constantFrom(1, '1', 2, '2', 'a', undefined, null)
const relay = fc.oneof(
  { weight: 8, arbitrary: fc.record({
    id, name: fc.string({ maxLength: 3 }),
    website: fc.option(fc.constant('https://site.example/'), { nil: undefined }),
    tel: fc.option(fc.array(fc.constantFrom('+1', '+2'), { maxLength: 2 }), { nil: undefined }),
    email: fc.option(fc.array(fc.constant('a@b.example'), { maxLength: 1 }), { nil: undefined }),
  }, { requiredKeys: ['id', 'name'] }).map((data) => JSON.stringify({ id: 'website', data })) },
  { weight: 1, arbitrary: fc.constantFrom('not json', '{"id":"other","data":{"id":1}}', '{"id":"website","data":null}',
    '{"id":"website","data":[1]}', '{"id":"website"}', 'null', '"website"') },
)
const switches = fc.record({ telNotEmpty: fc.boolean(), emialNotEmpty: fc.boolean(), wesiteDeepExtract: fc.boolean() })

const MINED_EMAIL = 'mined@site.example'
const listOf = (value) => (Array.isArray(value) ? value.join(',') : '')

// Whether a copy of a listing passes the switches once mined.
function passes(record, options) {
  const mined = Boolean(record.website && options.wesiteDeepExtract)
  const email = mined ? [...(record.email ?? []), MINED_EMAIL] : record.email
  return !(options.emialNotEmpty && listOf(email) === '') && !(options.telNotEmpty && listOf(record.tel) === '')
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
})

describe('records handler under any relays', () => {
  it('keeps one row per listing that passes the switches, whatever order mining finishes in', async () => {
    await fc.assert(fc.asyncProperty(fc.scheduler(), fc.array(relay, { maxLength: 25 }), switches, fc.boolean(),
      async (s, payloads, options, miningFails) => {
        const mine = (record) => s.schedule(Promise.resolve(), 'mining').then(() => {
          record.email = [...(record.email ?? []), MINED_EMAIL]
          if (miningFails) throw new Error('site unreachable')
        })
        const table = createFakeTable()
        const records = createRecords({ options, mine, table })
        const handled = payloads.map((payload) => records.handle(payload))
        await s.waitFor(Promise.all(handled))

        const keys = table.rows.map((row) => idKey(row.id))
        expect(new Set(keys).size).toBe(keys.length)

        const expected = new Set()
        for (const payload of payloads) {
          let message
          try { message = JSON.parse(payload) } catch { continue }
          const record = message?.id === 'website' ? message.data : null
          if (record && typeof record === 'object' && !Array.isArray(record) && passes(record, options)) {
            expected.add(idKey(record.id))
          }
        }
        expect(new Set(keys)).toEqual(expected)
      }), { numRuns: 300 })
  }, 120_000)
})
