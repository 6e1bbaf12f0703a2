// @vitest-environment node
// Whole export files: the default files stay what the writer made before the
// export switches existed (the CSV byte for byte); the switches and the mends, read
// back by openpyxl and Python's csv module as spreadsheet users' tools would.
import { describe, expect, test, vi, beforeAll, afterAll } from 'vitest'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { buildCsv, buildXlsx } from '../../web/app/lib/export.js'
import { createRecords } from '../../web/app/lib/records.js'
import { createFakeTable } from './fake-table.js'
import { fileBytes } from './file-bytes.js'

const FIXTURES = 'tests/fixtures/export'

// The table rows the records handler makes of `records`, in order, as the
// store gives them back.
async function tableRows(records) {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  const table = createFakeTable()
  const handler = createRecords({ options: {}, mine: async () => {}, table })
  for (const data of records) await handler.handle(JSON.stringify({ id: 'website', data }))
  vi.restoreAllMocks()
  return table.rows
}

const bytes = async (parts) => Buffer.from(await fileBytes(parts))

let folder
beforeAll(() => { folder = mkdtempSync(join(tmpdir(), 'tovrello-export-')) })
afterAll(() => rmSync(folder, { recursive: true, force: true }))

// Both files read back: the workbook's cells as [kind, value] per row, and
// the CSV's fields per row.
async function readBack(xlsxParts, csvParts) {
  const xlsxPath = join(folder, 'out.xlsx')
  const csvPath = join(folder, 'out.csv')
  writeFileSync(xlsxPath, await bytes(xlsxParts))
  writeFileSync(csvPath, await bytes(csvParts))
  const script = `
import csv, json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
cells = [[None if c.value is None else [type(c.value).__name__, c.value] for c in row] for row in sheet.iter_rows()]
with open(sys.argv[2], newline='', encoding='utf-8-sig') as f:
    lines = list(csv.reader(f))
print(json.dumps({'title': sheet.title, 'cells': cells, 'csv': lines}))`
  // Debian's interpreter, for which python3-openpyxl is installed.
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, xlsxPath, csvPath], { maxBuffer: 64 << 20 }))
}

async function exportBoth(rows, options) {
  const xlsx = await buildXlsx(rows, undefined, options)
  const csv = await buildCsv(rows, undefined, options)
  return { ...(await readBack(xlsx.parts, csv.parts)), cutCells: xlsx.cutCells }
}

describe('default export', () => {
  test.each([
    ['no options', undefined],
    ['both switches off', { extraColumns: false, mergeDuplicates: false }],
  ])('is the files written before the switches existed: %s', async (_, options) => {
    const records = JSON.parse(readFileSync(`${FIXTURES}/records.json`, 'utf8'))
    // Rows carrying everything the table now knows: numbers, social links, duplicates.
    const rows = (await tableRows(records)).map((row) => ({ ...row, social: 'https://www.facebook.com/shop', duplicateOf: 1 }))
    expect(rows[4].numbers).toHaveLength(2)
    const csv = await bytes((await buildCsv(rows, undefined, options)).parts)
    expect(csv).toEqual(readFileSync(`${FIXTURES}/records.csv`))
    // The sheet's XML leaves out xml:space where a text has no white space
    // at its ends, so the workbook is compared as spreadsheet programs read it.
    const xlsx = (await buildXlsx(rows, undefined, options)).parts
    expect(await readBack(xlsx, [csv])).toEqual(await readBack([readFileSync(`${FIXTURES}/records.xlsx`)], [csv]))
  })
})

// Three listings of one business (the second by its number, the third by
// name and place) and a branch of it elsewhere sharing only a hotline.
const business = [
  { id: 'g1', source: '谷歌地图', name: 'Café Müller', address: 'Unter den Linden 1, 10117 Berlin, Deutschland',
    lat: 52.52, lng: 13.405, tel: ['030 1234567'], website: 'https://cafe.example' },
  { id: 'b1', source: '必应地图', country: 'Germany', name: 'Cafe Mueller', tel: ['+49 30 1234567', '0800 330 3000'],
    email: ['info@cafe.example'], label: 'Café' },
  { id: 'y1', source: 'Yandex地图', country: 'Германия', name: 'CAFÉ MÜLLER', lat: 52.5202, lng: 13.405,
    tel: ['+49 151 23456789'], telegram: ['https://t.me/cafe_mueller'],
    social: ['https://www.facebook.com/cafemueller'], email: ['info@cafe.example', 'hr@cafe.example'] },
  { id: 'g2', source: '谷歌地图', name: 'Café Müller', address: 'Hauptstr. 9, 80331 München, Deutschland',
    lat: 48.137, lng: 11.575, tel: ['0800 330 3000', '089 7654321'] },
]
const EXTRA_HEADERS = ['电话E.164', '号码类型', '社交主页', '重复于序号', '邮箱检查']

describe('export switches', () => {
  test('extra columns follow "ID": numbers in E.164 form, their kinds, social links, the row duplicated, the e-mail checks', async () => {
    const { cells, csv } = await exportBoth(await tableRows(business), { extraColumns: true })
    expect(csv[0].slice(18)).toEqual(['ID', ...EXTRA_HEADERS])
    expect(csv.slice(1).map((line) => line.slice(19))).toEqual([
      ['+49301234567', '固话', '', '', ''],
      // No host answers here: each address is reported unchecked.
      ['+49301234567,+498003303000', '固话,免费电话', '', '1', '未检查'],
      ['+4915123456789', '手机', 'https://www.facebook.com/cafemueller', '1', '未检查,未检查'],
      ['+498003303000,+49897654321', '免费电话,固话', '', '', ''],
    ])
    expect(cells[2][22]).toEqual(['int', 1])
    expect(cells[1][22]).toBeNull()
  })

  test('merging writes each business once: empty fields filled, lists united', async () => {
    const { cells, csv } = await exportBoth(await tableRows(business), { extraColumns: true, mergeDuplicates: true })
    const header = csv[0]
    const lines = csv.slice(1).map((line) => Object.fromEntries(header.map((h, i) => [h, line[i]])))
    expect(lines.map((l) => [l['序号'], l['ID']])).toEqual([['1', 'g1'], ['4', 'g2']])
    expect(lines[0]).toMatchObject({
      名称: 'Café Müller',
      电话: '030 1234567,0800 330 3000,+49 151 23456789',
      邮箱: 'info@cafe.example,hr@cafe.example',
      标签: 'Café',
      国家: 'Germany',
      telegram: 'https://t.me/cafe_mueller',
      社交主页: 'https://www.facebook.com/cafemueller',
      '电话E.164': '+49301234567,+498003303000,+4915123456789',
      号码类型: '固话,免费电话,手机',
      重复于序号: '',
      邮箱检查: '未检查,未检查',
    })
    expect(cells.map((row) => row[0])).toEqual([['str', '序号'], ['int', 1], ['int', 4]])
  })

  test('merging alone keeps the nineteen columns', async () => {
    const { csv } = await exportBoth(await tableRows(business), { mergeDuplicates: true })
    expect(csv.map((line) => line.length)).toEqual([19, 19, 19])
  })
})

describe('mends', () => {
  test('a lone carriage return stays inside its field; an over-long text is cut in the workbook only', async () => {
    const rows = await tableRows([
      { id: 1, name: 'first\rsecond', address: 'a\r\nb' },
      { id: 2, name: 'n'.repeat(33_000), label: 'l'.repeat(32_767) },
    ])
    const { cells, csv, cutCells } = await exportBoth(rows)
    expect(csv.map((line) => line.length)).toEqual([19, 19, 19])
    expect(csv[1][3]).toBe('first\rsecond')
    expect(csv[1][8]).toBe('a\r\nb')
    expect(csv[2][3]).toHaveLength(33_000)
    expect(cutCells).toBe(1)
    expect(cells[2][3][1]).toHaveLength(32_767)
    expect(cells[2][6][1]).toHaveLength(32_767)
  })
})
