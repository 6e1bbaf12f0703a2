// @vitest-environment node
import { describe, it, expect, vi } from 'vitest'
import * as XLSX from 'xlsx'
import { buildCsv, buildXlsx, csvField, exportFileName } from '../../web/app/lib/export.js'
import { formatGeneral } from '../../web/app/lib/general.js'
import { toRow } from '../../web/app/lib/records.js'
import { phoneReader } from '../../web/app/lib/phones.js'
import { fileBytes } from './file-bytes.js'

const HEADER_LINE = '序号,来源,搜索词,名称,电话,邮箱,标签,评分,地址,纬度,经度,国家,城市,官网,详情链接,telegram,viber,whatsapp,"ID"'


// The file's text, byte-order mark included.
async function csvText(rows, options) {
  return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await fileBytes((await buildCsv(rows, undefined, options)).parts))
}

async function readWorkbook(rows) {
  return XLSX.read(await fileBytes((await buildXlsx(rows)).parts), { type: 'array' })
}

const single = [toRow({ id: 7, name: 'Cafe' }, 1)]

describe('CSV export', () => {
  it('writes the BOM, the header with "ID" quoted, and no line feed at the end', async () => {
    const text = await csvText(single)
    expect(text).toBe(`\uFEFF${HEADER_LINE}\n1,,,Cafe,,,,,,,,,,,,,,,7`)
    expect(text.split('\n')[1].split(',').length - 1).toBe(18)
  })

  it('writes only the header for no rows', async () => {
    expect(await csvText([])).toBe(`\uFEFF${HEADER_LINE}`)
  })

  it.each([
    ['plain', 'Cafe', 'Cafe'],
    ['comma', 'a,b', '"a,b"'],
    ['quote', 'say "hi"', '"say ""hi"""'],
    ['line feed', 'a\nb', '"a\nb"'],
    ['carriage return alone', 'a\rb', '"a\rb"'],
    ['the text ID', 'ID', '"ID"'],
    ['absent', undefined, ''],
    ['latitude as text', '55.755826123457', '55.755826123457'],
    ['latitude as number', 55.755826123457, '55.75582612'],
  ])('quotes and formats a %s field', (_, value, field) => {
    expect(csvField(value)).toBe(field)
  })

  it('keeps every row in table order across slices', async () => {
    const rows = Array.from({ length: 4500 }, (_, i) => toRow({ id: `id${i}`, name: `n${i}` }, i + 1))
    const lines = (await csvText(rows)).split('\n')
    expect(lines).toHaveLength(4501)
    expect(lines[4500]).toBe('4500,,,n4499,,,,,,,,,,,,,,,id4499')
  })

  it('keeps texts of characters of every width whole across its megabyte parts', async () => {
    const names = ['a中😀é'.repeat(150_000), '😀'.repeat(300_001), 'short']
    const rows = names.map((name, i) => toRow({ id: i, name }, i + 1))
    const lines = (await csvText(rows)).split('\n')
    expect(lines.slice(1)).toEqual(names.map((name, i) => `${i + 1},,,${name},,,,,,,,,,,,,,,${i}`))
  })

  // The file's Blob copies every byte given to it as arrays, in one task;
  // the CSV's parts are Blobs of about a megabyte each, so no Blob, the
  // file's included, copies more than that.
  it('hands its bytes to Blobs a megabyte or so at a time, and the file only Blobs', async () => {
    const copied = []
    vi.stubGlobal('Blob', class extends Blob {
      constructor(parts, options) {
        copied.push(parts.reduce((n, part) => n + (ArrayBuffer.isView(part) ? part.byteLength : 0), 0))
        super(parts, options)
      }
    })
    try {
      const rows = Array.from({ length: 10_000 }, (_, i) => toRow({ id: i, name: 'x'.repeat(300) }, i + 1))
      const { parts } = await buildCsv(rows)
      const file = new Blob(parts)
      expect(file.size).toBeGreaterThan(3_000_000)
      expect(parts.every((part) => part instanceof Blob)).toBe(true)
      expect(copied.at(-1)).toBe(0)
      // A megabyte, and the last chunk of rows (250 rows of some 320 bytes) that went over it.
      expect(Math.max(...copied)).toBeLessThan((1 << 20) + 100_000)
    } finally {
      vi.unstubAllGlobals()
    }
  })
})

const readPhones = await phoneReader()

describe('merging duplicates', () => {
  // A table row as the records handler makes it, with its numbers read.
  function row(no, record, duplicateOf) {
    const numbers = readPhones(record.tel, record).map(({ number, kind }) => ({ number, kind }))
    return { ...toRow({ id: no, ...record }, no), numbers, duplicateOf }
  }
  const fields = (line) => [...line.matchAll(/("(?:[^"]|"")*"|[^,]*)(?:,|$)/g)].map(([, field]) => field.replace(/^"|"$/g, ''))

  it.each([
    [
      'a national and an international form of one number are one, the first form kept',
      [{ source: 'Yell黄页', tel: ['020 7946 0018'] }, { source: 'Yell黄页', tel: ['+44 20 7946 0018', '020 7946 0019'] }],
      ['020 7946 0018,020 7946 0019', '+442079460018,+442079460019', '固话,固话'],
    ],
    [
      'an extension makes another number',
      [{ source: 'Yell黄页', tel: ['020 7946 0018'] }, { source: 'Yell黄页', tel: ['020 7946 0018 ext. 5'] }],
      ['020 7946 0018,020 7946 0018 ext. 5', '+442079460018,+442079460018 ext. 5', '固话,固话'],
    ],
    [
      'numbers that do not read are one when their digits are',
      [{ tel: ['555-1234'] }, { tel: ['(555) 1234', '555-1235'] }],
      ['555-1234,555-1235', '555-1234,555-1235', '未识别,未识别'],
    ],
    [
      'a phone text holding a comma is compared by its digits',
      [{ source: 'Yell黄页', tel: ['020 7946 0018'] }, { source: 'Yell黄页', tel: ['02079460018,22'] }],
      ['020 7946 0018,02079460018,22', '+442079460018,02079460018,22', '固话,未识别,未识别'],
    ],
  ])('%s', async (_, records, [phone, e164, kinds]) => {
    const rows = records.map((record, i) => row(i + 1, record, i === 0 ? undefined : 1))
    const [header, merged, ...rest] = (await csvText(rows, { mergeDuplicates: true, extraColumns: true })).split('\n')
    expect(rest).toEqual([])
    const columns = fields(header)
    const values = fields(merged)
    expect([values[columns.indexOf('电话')], values[columns.indexOf('电话E.164')], values[columns.indexOf('号码类型')]]).toEqual([phone, e164, kinds])
  })
})

describe('General number format', () => {
  it.each([
    [0, '0'], [-0, '0'], [42, '42'], [-2147483648, '-2147483648'],
    [12345678901234, '12345678901234'], [2 ** 53, '9007199254740992'], [2 ** 53 + 2, '9.0072E+15'],
    [4.5, '4.5'], [55.755826, '55.755826'], [55.755826123457, '55.75582612'], [-55.755826123457, '-55.75582612'],
    [0.5, '0.5'], [0.1 + 0.2, '0.3'], [0.000123456789, '0.000123457'], [-0.001, '-0.001'],
    [1 / 3, '0.333333333'], [123456.789, '123456.789'], [1e-5, '0.00001'], [1.5e-7, '0.00000015'],
    [1.23456789e-9, '1.23457E-09'], [12345678901.5, '12345678901'], [1e25, '1E+25'], [1.5e-10, '1.5E-10'],
    [123456789012.5, '1.23457E+11'],
  ])('%d -> %s', (value, text) => {
    expect(formatGeneral(value)).toBe(text)
  })

  it('agrees with the spreadsheet General format for fractions and large numbers', () => {
    const values = []
    for (let e = -12; e <= 22; e++) for (const m of [1.5, -2.25, 3.14159265358979, 9.87654321]) values.push(m * 10 ** e)
    for (const v of values.filter((x) => !Number.isInteger(x) || Math.abs(x) > 2 ** 53)) {
      expect(formatGeneral(v), String(v)).toBe(XLSX.SSF.format('General', v))
    }
  })

  it('agrees with the spreadsheet General format for short and long fractions of every size', () => {
    // A fixed sequence: short decimals (which read back as themselves) and
    // full-precision fractions, from 1e-12 to 1e12, both signs.
    let seed = 1
    const next = () => (seed = (seed * 48271) % 2147483647) / 2147483647
    const differing = []
    for (let i = 0; i < 2000; i++) {
      const e = Math.floor(next() * 25) - 12
      const digits = 1 + Math.floor(next() * 12)
      const short = Number((next() * 10).toFixed(digits)) * 10 ** e
      for (const v of [short, next() * 10 ** e, -short]) {
        const expected = XLSX.SSF.format('General', v)
        if (!Number.isInteger(v) && formatGeneral(v) !== expected) differing.push([v, formatGeneral(v), expected])
      }
    }
    expect(differing).toEqual([])
  })
})

describe('XLSX export', () => {
  it('holds one sheet with the header row and typed cells', async () => {
    const wb = await readWorkbook([...single, toRow({ id: 'x', name: 'n', lat: '55.1', lng: 37.25, score: 4.5, tel: ['1', '2'] }, 2)])
    expect(wb.SheetNames).toEqual(['Sheet1'])
    const sheet = wb.Sheets.Sheet1
    expect(sheet['!ref']).toBe('A1:S3')
    const header = XLSX.utils.sheet_to_json(sheet, { header: 1 })[0]
    expect(header).toEqual(HEADER_LINE.replace('"ID"', 'ID').split(','))
    expect(sheet.A2).toMatchObject({ t: 'n', v: 1 })
    expect(sheet.D2).toMatchObject({ t: 's', v: 'Cafe' })
    for (const col of ['E', 'F', 'P', 'Q', 'R']) expect(sheet[`${col}2`]).toMatchObject({ t: 's', v: '' })
    for (const col of ['B', 'C', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O']) expect(sheet[`${col}2`]).toBeUndefined()
    expect(sheet.S2).toMatchObject({ t: 'n', v: 7 })
    expect(sheet.J3).toMatchObject({ t: 's', v: '55.1' })
    expect(sheet.K3).toMatchObject({ t: 'n', v: 37.25 })
    expect(sheet.H3).toMatchObject({ t: 'n', v: 4.5 })
    expect(sheet.E3).toMatchObject({ t: 's', v: '1,2' })
  })

  it('keeps markup characters, spaces and control characters in texts', async () => {
    const name = ' <b>Tom & "Jerry"</b>\u0001 '
    const wb = await readWorkbook([toRow({ id: 1, name }, 1)])
    expect(wb.Sheets.Sheet1.D2.v).toBe(name)
  })

  it('cuts a text longer than 32767 characters in the workbook and counts the cut cells', async () => {
    const emoji = '😀' // two UTF-16 units: never cut in half
    const rows = [
      toRow({ id: 1, name: 'x'.repeat(40_000), address: 'y'.repeat(32_767) }, 1),
      toRow({ id: 2, name: 'z'.repeat(32_766) + emoji + 'tail' }, 2),
    ]
    const { parts, cutCells } = await buildXlsx(rows)
    expect(cutCells).toBe(2)
    const sheet = XLSX.read(await fileBytes(parts), { type: 'array' }).Sheets.Sheet1
    expect(sheet.D2.v).toBe('x'.repeat(32_767))
    expect(sheet.I2.v).toBe('y'.repeat(32_767))
    expect(sheet.D3.v).toBe('z'.repeat(32_766))
    expect((await csvText(rows)).split('\n')[1]).toContain('x'.repeat(40_000) + ',')
  })
})

describe('file names', () => {
  it('are the time stamp with the format extension', () => {
    expect(exportFileName(1752537600123, 'xlsx')).toBe('1752537600123.xlsx')
    expect(exportFileName(1752537600123, 'csv')).toBe('1752537600123.csv')
  })
})
