// @vitest-environment node
// The page's export writers against SheetJS and a CSV reader, on generated
// rows: what any row holds, the files hold, in the same kinds.
import { describe, it, expect } from 'vitest'
import fc from 'fast-check'
import * as XLSX from 'xlsx'
import { parse } from 'csv-parse/sync'
import { COLUMNS, buildCsv, buildXlsx } from '../../web/app/lib/export.js'
import { formatGeneral } from '../../web/app/lib/general.js'
import { toRow } from '../../web/app/lib/records.js'
import { fileBytes } from './file-bytes.js'

const HEADERS = COLUMNS.map(([header]) => header)

// Texts with the characters that writers get wrong: separators, quotes,
// line breaks, markup, controls, astral characters and the lone "ID".
const awkwardText = fc.oneof(
  fc.string({ unit: fc.constantFrom(',', '"', '\n', '\r', ' ', '<', '&', '\u0001', '\t', 'a', 'é', '中', '😀', '_x0041_') }),
  fc.string({ unit: 'grapheme' }),
  fc.constant('ID'),
)
const number = fc.double({ noNaN: true, noDefaultInfinity: true })
const value = fc.oneof(awkwardText, number, fc.constant(undefined))
const list = fc.option(fc.array(awkwardText, { maxLength: 3 }), { nil: undefined })

const record = fc.record({
  id: fc.oneof(fc.string(), fc.integer()),
  name: value, address: value, lat: value, lng: value, score: value, country: value, city: value,
  href: value, website: value, label: value, keyword: value, source: value,
  tel: list, email: list, telegram: list, viber: list, whatsapp: list,
}, { requiredKeys: ['id'] })
const rows = fc.array(record, { maxLength: 8 }).map((records) => records.map((r, i) => toRow(r, i + 1)))

const exportRecord = (row) => Object.fromEntries(COLUMNS.map(([header, field]) => [header, row[field]]))


// How a CSV field shows a value: numbers in the General format, absent as empty.
const csvText = (v) => (v === undefined ? '' : typeof v === 'number' ? formatGeneral(v) : String(v))

// The CSV file's text, byte-order mark included.
const fileText = async (rows) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(await fileBytes((await buildCsv(rows)).parts))

describe('export writers on any rows', () => {
  it('CSV is what SheetJS writes from the same records', async () => {
    await fc.assert(fc.asyncProperty(rows, async (rows) => {
      // SheetJS writes large whole numbers in General; the page keeps every
      // digit of whole numbers a double holds exactly (ids), so those differ on purpose.
      fc.pre(rows.every((row) => Object.values(row).every((v) => !Number.isInteger(v) || Math.abs(v) < 1e11)))
      // SheetJS leaves a carriage return unquoted, where common readers end
      // the row; the page quotes it (the reader property below covers it).
      fc.pre(rows.every((row) => Object.values(row).every((v) => typeof v !== 'string' || !v.includes('\r'))))
      const ours = await fileText(rows)
      const sheet = XLSX.utils.json_to_sheet(rows.map(exportRecord), { header: HEADERS })
      expect(ours).toBe('\uFEFF' + XLSX.utils.sheet_to_csv(sheet))
    }), { numRuns: 100 })
  }, 120_000)

  it('CSV read back by a CSV reader gives every field', async () => {
    await fc.assert(fc.asyncProperty(rows, async (rows) => {
      const text = await fileText(rows)
      const read = parse(text, { bom: true, relax_column_count: false, record_delimiter: '\n' })
      expect(read).toEqual([HEADERS, ...rows.map((row) => COLUMNS.map(([, field]) => csvText(row[field])))])
    }), { numRuns: 100 })
  }, 120_000)

  it('XLSX read back holds every cell in its kind', async () => {
    await fc.assert(fc.asyncProperty(rows, async (rows) => {
      const book = XLSX.read(await fileBytes((await buildXlsx(rows)).parts), { type: 'array' })
      const cells = XLSX.utils.sheet_to_json(book.Sheets.Sheet1, { header: 1, raw: true, defval: undefined })
      expect(cells[0]).toEqual(HEADERS)
      rows.forEach((row, i) => {
        const got = cells[i + 1] ?? []
        // A cell has no negative zero.
        COLUMNS.forEach(([, field], column) => expect(got[column]).toBe(Object.is(row[field], -0) ? 0 : row[field]))
      })
    }), { numRuns: 100 })
  }, 120_000)

  it('the General format is SheetJS\'s for fractions and numbers beyond exact whole ones', () => {
    fc.assert(fc.property(number, (x) => {
      fc.pre(!Number.isInteger(x) || Math.abs(x) > 2 ** 53)
      expect(formatGeneral(x)).toBe(XLSX.SSF.format('General', x))
    }), { numRuns: 5000 })
  }, 120_000)
})
