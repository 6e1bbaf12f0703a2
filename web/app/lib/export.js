// Export of the table rows: the column order, the CSV file and the XLSX
// workbook, both written in short tasks so the page keeps painting.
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
const FIELDS = COLUMNS.map(([, field]) => field)
// The header line as a row of its own, so one writer serves both.
const HEADER_ROW = Object.fromEntries(COLUMNS.map(([header, field]) => [field, header]))
const LETTERS = COLUMNS.map((_, i) => String.fromCharCode(65 + i))
const MAX_CELL_TEXT = 32767

// Rows are turned into text in chunks; a task ends once it has run for
// TASK_MS, so the page paints and answers input between tasks and no task
// comes near the 100 ms that a user notices.
const CHUNK_ROWS = 250
const TASK_MS = 50

export const CONTENT_TYPE = { xlsx: 'application/octet-stream', csv: 'text/csv;charset=utf-8;' }

export function exportFileName(timestamp, format) {
  return `${timestamp}.${format}`
}

const encoder = new TextEncoder()
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))

// Yields the text of the rows, chunk by chunk, made by `rowText(row, rowIndex)`.
// The time the consumer spends on a chunk counts towards the task, as it
// runs before the next chunk is asked for.
async function* textChunks(rows, rowText, onProgress) {
  let taskStart = performance.now()
  for (let start = 0; start < rows.length; start += CHUNK_ROWS) {
    const end = Math.min(start + CHUNK_ROWS, rows.length)
    let text = ''
    for (let i = start; i < end; i++) text += rowText(rows[i], i)
    yield text
    onProgress(end, rows.length)
    if (performance.now() - taskStart >= TASK_MS) {
      await nextTurn()
      taskStart = performance.now()
    }
  }
}

// --- CSV ---

const CSV_QUOTED = /[",\n]/

export function csvField(value) {
  let text
  if (value === undefined || value === null) text = ''
  else if (typeof value === 'number') text = formatGeneral(value)
  else text = String(value)
  return CSV_QUOTED.test(text) || text === 'ID' ? `"${text.replaceAll('"', '""')}"` : text
}

function csvLine(row) {
  let line = csvField(row[FIELDS[0]])
  for (let i = 1; i < FIELDS.length; i++) line += ',' + csvField(row[FIELDS[i]])
  return line
}

// The CSV file as UTF-8 byte chunks: byte-order mark, header line, one line
// per row; lines separated by "\n" with none after the last.
export async function buildCsv(rows, onProgress = () => {}) {
  const chunks = [encoder.encode('\uFEFF' + csvLine(HEADER_ROW))]
  for await (const text of textChunks(rows, (row) => '\n' + csvLine(row), onProgress)) {
    chunks.push(encoder.encode(text))
  }
  return chunks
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

const XML_SPECIAL = /[&<>\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/

// Characters that XML 1.0 cannot hold are written as _xHHHH_, as
// spreadsheet programs expect. Most texts need nothing, hence the test first.
function escapeXml(text) {
  if (!XML_SPECIAL.test(text)) return text
  return text
    .replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c])
    .replace(/[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/g,
      (c) => `_x${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}_`)
}

// XML readers drop white space at either end of an element's text unless
// told to keep it.
const isXmlSpace = (code) => code === 0x20 || code === 0x09 || code === 0x0A || code === 0x0D
function textTag(text) {
  return text !== '' && (isXmlSpace(text.charCodeAt(0)) || isXmlSpace(text.charCodeAt(text.length - 1)))
    ? '<t xml:space="preserve">'
    : '<t>'
}

// A number is a numeric cell, a text an inline text cell, an absent value
// no cell.
function cellXml(ref, value) {
  if (value === undefined || value === null) return ''
  if (typeof value === 'number') return `<c r="${ref}"><v>${value}</v></c>`
  const text = String(value)
  if (text.length > MAX_CELL_TEXT) throw new Error('Text length must not exceed 32767 characters')
  return `<c r="${ref}" t="inlineStr"><is>${textTag(text)}${escapeXml(text)}</t></is></c>`
}

function rowXml(row, number) {
  let xml = `<row r="${number}">`
  for (let i = 0; i < FIELDS.length; i++) xml += cellXml(LETTERS[i] + number, row[FIELDS[i]])
  return xml + '</row>'
}

async function* sheetXml(rows, onProgress) {
  yield `${XML_HEAD}<worksheet xmlns="${MAIN_NS}"><dimension ref="A1:S${rows.length + 1}"/><sheetData>`
    + rowXml(HEADER_ROW, 1)
  // Row 1 is the header, so a row's index i is sheet row i + 2.
  yield* textChunks(rows, (row, i) => rowXml(row, i + 2), onProgress)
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
