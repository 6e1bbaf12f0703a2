// What the page sends the store to tell duplicates by (the listing's own
// place-bound numbers in E.164, the normalised name with the place), shown
// through a fake store that applies the rule to them.
import { describe, expect, test, vi } from 'vitest'
import { createRecords } from '../../web/app/lib/records.js'
import { normalisedName } from '../../web/app/lib/duplicates.js'
import { createFakeTable } from './fake-table.js'

// Metres north of a point in Berlin, in degrees of latitude.
const BERLIN = { lat: 52.52, lng: 13.405 }
const north = (metres) => BERLIN.lat + metres / 111_195
let nextId = 0
const listing = (fields) => ({ id: ++nextId, source: '谷歌地图', address: 'Berlin, Deutschland', tel: [], ...fields })

// Each record's row's `duplicateOf`, after handling the records in order.
async function duplicatesOf(records, { mined = {} } = {}) {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  const mine = async (record) => Object.assign(record, mined[record.id] ?? {})
  const table = createFakeTable()
  const handler = createRecords({ options: { wesiteDeepExtract: true }, mine, table })
  for (const record of records) await handler.handle(JSON.stringify({ id: 'website', data: record }))
  expect(table.rows).toHaveLength(records.length) // nothing is dropped
  return table.rows.map((row) => row.duplicateOf)
}

describe('duplicate rows', () => {
  test.each([
    {
      name: 'the same fixed number from two sources, written differently',
      records: [
        listing({ name: 'Pizzeria', address: '1 Main St, Springfield, IL 62701, United States', tel: ['(217) 555-0100'] }),
        listing({ name: 'Pizza place', source: '必应地图', country: 'United States', tel: ['+1 217-555-0100'] }),
      ],
      expected: [undefined, 1],
    },
    {
      name: 'the same mobile number from NAVER and, in international form, from Yandex',
      records: [
        listing({ name: 'A', source: 'Naver地图', tel: ['010-1234-5678'] }),
        listing({ name: 'B', source: 'Yandex地图', country: 'Россия', tel: ['+82 10 1234 5678'] }),
      ],
      expected: [undefined, 1],
    },
    {
      name: 'branches of a chain share a hotline and a web site, not a place',
      records: [
        listing({ name: 'Coffee Chain', tel: ['0800 330 3000', '030 1111111'], website: 'https://chain.example', lat: north(0), lng: BERLIN.lng }),
        listing({ name: 'Coffee Chain', tel: ['0800 330 3000', '030 2222222'], website: 'https://chain.example', lat: north(2000), lng: BERLIN.lng }),
      ],
      expected: [undefined, undefined],
    },
    {
      name: 'shared-cost, premium and nationwide numbers are hotlines too',
      records: [
        listing({ name: 'X', source: 'Yell黄页', tel: ['0345 123 4567'] }),
        listing({ name: 'Y', source: 'Yell黄页', tel: ['0345 123 4567'] }),
        listing({ name: 'P', source: 'Naver地图', tel: ['1588-1234'] }),
        listing({ name: 'Q', source: 'Naver地图', tel: ['1588-1234'] }),
      ],
      expected: [undefined, undefined, undefined, undefined],
    },
    {
      name: 'names equal after normalisation, 30 m apart, coordinates as text or number',
      records: [
        listing({ name: 'Café Müller GmbH', lat: north(0), lng: BERLIN.lng }),
        listing({ name: ' CAFE MULLER — gmbh! ', lat: String(north(30)), lng: String(BERLIN.lng) }),
        listing({ name: 'ＣＡＦＥ　ＭＵＬＬＥＲ ＧＭＢＨ', lat: north(-20), lng: BERLIN.lng }),
        listing({ name: 'Straße Bäckerei', lat: 48.1, lng: 11.5 }),
        listing({ name: 'STRASSE BACKEREI', lat: 48.1, lng: 11.5 }),
      ],
      expected: [undefined, 1, 1, undefined, 4],
    },
    {
      name: 'a near miss at 80 m, and rows without coordinates, are not duplicates',
      records: [
        listing({ name: 'Bäckerei', lat: north(0), lng: BERLIN.lng }),
        listing({ name: 'Bäckerei', lat: north(80), lng: BERLIN.lng }),
        listing({ name: 'Bäckerei' }),
        listing({ name: 'Bäckerei', lat: '', lng: '' }),
        listing({ name: 'Bäckerei', lat: 'n/a', lng: BERLIN.lng }),
      ],
      expected: [undefined, undefined, undefined, undefined, undefined],
    },
    {
      name: 'Japanese names differing only in a voicing mark stay apart',
      records: [
        listing({ name: 'カフェ', lat: 35.68, lng: 139.76 }),
        listing({ name: 'ガフェ', lat: 35.68, lng: 139.76 }),
      ],
      expected: [undefined, undefined],
    },
    {
      name: 'matches do not chain: compared with the first row of each group',
      records: [
        listing({ name: 'A', tel: ['030 1111111'], lat: north(0), lng: BERLIN.lng }),
        listing({ name: 'B', tel: ['030 1111111', '030 2222222'], lat: north(40), lng: BERLIN.lng }),
        listing({ name: 'C', tel: ['030 2222222'] }),
        listing({ name: 'B', lat: north(80), lng: BERLIN.lng }), // 40 m from row 2, 80 m from row 1
      ],
      expected: [undefined, 1, undefined, undefined],
    },
    {
      name: 'the earliest group wins when a row matches two',
      records: [
        listing({ name: 'One', tel: ['030 1111111'] }),
        listing({ name: 'Two', tel: ['030 2222222'] }),
        listing({ name: 'Three', tel: ['030 2222222', '030 1111111'] }),
      ],
      expected: [undefined, undefined, 1],
    },
    {
      name: 'numbers mined from web sites do not make duplicates',
      records: [
        listing({ name: 'Agency', tel: ['030 1111111'] }),
        listing({ id: 'mined', name: 'Client', website: 'https://client.example' }),
      ],
      mined: { mined: { tel: ['030 1111111'] } },
      expected: [undefined, undefined],
    },
    {
      name: 'numbers that stay as written never match',
      records: [listing({ name: 'A', source: '谷歌地图', address: '', tel: ['123'] }), listing({ name: 'B', source: '谷歌地图', address: '', tel: ['123'] })],
      expected: [undefined, undefined],
    },
  ])('$name', async ({ records, mined, expected }) => {
    expect(await duplicatesOf(records, { mined })).toEqual(expected)
  })
})

describe('name normalisation', () => {
  test.each([
    ['Café Müller', 'cafemuller'],
    ['Ｔｏｋｙｏ　Ｔｏｗｅｒ', 'tokyotower'],
    ['Ёлка', 'елка'],
    ['Große Straße', 'grossestrasse'],
    ['東京タワー', '東京タワー'],
    ['"—"', ''],
  ])('%s -> %s', (name, normalised) => expect(normalisedName(name)).toBe(normalised))
})
