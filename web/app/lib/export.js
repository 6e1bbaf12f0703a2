// Export of the table rows: the column order, CSV text and the XLSX
// workbook, both built slice by slice so the page keeps painting.
import { formatGeneral } from './general.js'
import { createZip } from './zip.js'

// [header, row field], in file column order A to S.
export const COLUMNS = [
  ['序号', 'no'], ['来源', 'source'], ['搜索词', 'keyword'], ['名称', 'name'],
  ['电话', 'phone'], ['邮箱', 'email'], ['标签', 'label'], ['评分', 'score'],
  ['地址', 'address'], ['纬度', 'lat'], ['经度', 'lng'], ['国家', 'country'],
  ['城市', 'city'], ['官网', 'website'], ['详情链接', 'link'], ['telegram', 'telegram'],
  ['viber', 'viber'], ['whatsapp', 'whatsapp'], ['ID', 'id'],
]
const HEADERS = COLUMNS.map(([header]) => header)
const LETTERS = COLUMNS.map((_, i) => String.fromCharCode(65 + i))
const SLICE_ROWS = 1000
const MAX_CELL_TEXT = 32767

export const CONTENT_TYPE = { xlsx: 'application/octet-stream', csv: 'text/csv;charset=utf-8;' }

export function exportFileName(timestamp, format) {
  return `${timestamp}.${format}`
}

function exportValues(row) {
  return COLUMNS.map(([, field]) => row[field])
}

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))

// Yields the rows in slices, letting the event loop run between slices.
async function* slices(rows, onProgress) {
  for (let start = 0; start < rows.length; start += SLICE_ROWS) {
    yield rows.slice(start, start + SLICE_ROWS)
    onProgress(Math.min(start + SLICE_ROWS, rows.length), rows.length)
    await nextTurn()
  }
}

// --- CSV ---

export function csvField(value) {
  let text
  if (value === undefined || value === null) text = ''
  else if (typeof value === 'number') text = formatGeneral(value)
  else text = String(value)
  return /[",\n]/.test(text) || text === 'ID' ? `"${text.replaceAll('"', '""')}"` : text
}

function csvLine(values) {
  return values.map(csvField).join(',')
}

// The CSV file as text pieces: byte-order mark, header line, one line per
// row; lines separated by "\n" with none after the last.
export async function buildCsv(rows, onProgress = () => {}) {
  const pieces = ['\uFEFF' + csvLine(HEADERS)]
  for await (const slice of slices(rows, onProgress)) {
    pieces.push(slice.map((row) => '\n' + csvLine(exportValues(row))).join(''))
  }
  return pieces
}

// --- XLSX ---

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
const MAIN_NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
const REL_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
const PKG_REL_NS = 'http://schemas.openxmlformats.org/package/2006/relationships'

const STATIC_PARTS = {
  '[Content_Types].xml': `${XML_HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">`
    + '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    + '<Default Extension="xml" ContentType="application/xml"/>'
    + '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    + '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    + '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
    + '</Types>',
  '_rels/.rels': `${XML_HEAD}<Relationships xmlns="${PKG_REL_NS}">`
    + `<Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
  'xl/workbook.xml': `${XML_HEAD}<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">`
    + '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
  'xl/_rels/workbook.xml.rels': `${XML_HEAD}<Relationships xmlns="${PKG_REL_NS}">`
    + `<Relationship Id="rId1" Type="${REL_NS}/worksheet" Target="worksheets/sheet1.xml"/>`
    + `<Relationship Id="rId2" Type="${REL_NS}/styles" Target="styles.xml"/></Relationships>`,
  'xl/styles.xml': `${XML_HEAD}<styleSheet xmlns="${MAIN_NS}">`
    + '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
    + '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
    + '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
    + '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    + '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
    + '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>',
}

// Characters that XML 1.0 cannot hold are written as _xHHHH_, as
// spreadsheet programs expect.
function escapeXml(text) {
  return text
    .replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c])
    .replace(/[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/g,
      (c) => `_x${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}_`)
}

// A number is a numeric cell, a text an inline text cell, an absent value
// no cell.
function cellXml(ref, value) {
  if (value === undefined || value === null) return ''
  if (typeof value === 'number') return `<c r="${ref}"><v>${value}</v></c>`
  const text = String(value)
  if (text.length > MAX_CELL_TEXT) throw new Error('Text length must not exceed 32767 characters')
  return `<c r="${ref}" t="inlineStr"><is><t xml:space="preserve">${escapeXml(text)}</t></is></c>`
}

function rowXml(number, values) {
  return `<row r="${number}">${values.map((v, i) => cellXml(LETTERS[i] + number, v)).join('')}</row>`
}

async function* sheetXml(rows, onProgress) {
  yield `${XML_HEAD}<worksheet xmlns="${MAIN_NS}"><dimension ref="A1:S${rows.length + 1}"/><sheetData>`
    + rowXml(1, HEADERS)
  let number = 1
  for await (const slice of slices(rows, onProgress)) {
    yield slice.map((row) => rowXml(++number, exportValues(row))).join('')
  }
  yield '</sheetData></worksheet>'
}

// The workbook (one sheet "Sheet1") as byte chunks of an XLSX file. Rejects
// with "Text length must not exceed 32767 characters" for a longer text.
export async function buildXlsx(rows, onProgress = () => {}) {
  const zip = createZip()
  for (const [name, text] of Object.entries(STATIC_PARTS)) await zip.add(name, [text])
  await zip.add('xl/worksheets/sheet1.xml', sheetXml(rows, onProgress))
  return zip.finish()
}
