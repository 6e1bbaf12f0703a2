// Export of the table rows: the column order, the CSV file and the XLSX
// workbook, both written in short tasks so the page keeps painting.
import { formatGeneral } from './general.js'
import { createZip } from './zip.js'
import { distinctPhones, unreadPhone } from './phones.js'
import { emailChecks } from './email-checks.js'

// [header, row field], in file column order A to S.
export const COLUMNS = [
  ['序号', 'no'], ['来源', 'source'], ['搜索词', 'keyword'], ['名称', 'name'],
  ['电话', 'phone'], ['邮箱', 'email'], ['标签', 'label'], ['评分', 'score'],
  ['地址', 'address'], ['纬度', 'lat'], ['经度', 'lng'], ['国家', 'country'],
  ['城市', 'city'], ['官网', 'website'], ['详情链接', 'link'], ['telegram', 'telegram'],
  ['viber', 'viber'], ['whatsapp', 'whatsapp'], ['ID', 'id'],
]
// Appended after "ID" when the user asks for them.
const EXTRA_COLUMNS = [['电话E.164', 'e164'], ['号码类型', 'phoneKinds'], ['社交主页', 'social'], ['重复于序号', 'duplicateOf'], ['邮箱检查', 'emailCheck']]
// Fields made from the row's phone numbers (see rowFromStore) and from its
// addresses' domain checks (email-checks.js).
const DERIVED = {
  e164: (row) => (row.numbers ?? []).map((n) => n.number).join(','),
  phoneKinds: (row) => (row.numbers ?? []).map((n) => n.kind).join(','),
  emailCheck: (row) => emailChecks.columnText(row.email),
}
// Comma-joined lists, united when duplicates are merged (phones by number).
const LIST_FIELDS = ['email', 'telegram', 'viber', 'whatsapp', 'social']
export const MAX_CELL_TEXT = 32767

// Rows are turned into text in chunks; a task ends once it has run for
// TASK_MS, so the page paints and answers input between tasks and no task
// comes near the 100 ms that a user notices.
const CHUNK_ROWS = 250
const TASK_MS = 50
// The progress bar follows an export at most this often. Each change of it
// repaints the window, on the cores the export needs: with the bar changed
// after every task and eased into place, a 100,000-row XLSX took 6.0 s in
// the web view, with it changed twice a second 4.0 s.
export const PROGRESS_MS = 500

export const CONTENT_TYPE = { xlsx: 'application/octet-stream', csv: 'text/csv;charset=utf-8;' }

export function exportFileName(timestamp, format) {
  return `${timestamp}.${format}`
}

// The columns and rows to write. options: { extraColumns, mergeDuplicates },
// both off by default, which writes the nineteen columns of every row.
function exportTable(rows, { extraColumns = false, mergeDuplicates = false } = {}) {
  const columns = extraColumns ? [...COLUMNS, ...EXTRA_COLUMNS] : COLUMNS
  return {
    headers: columns.map(([header]) => header),
    fields: columns.map(([, field]) => field),
    // One reader per column, chosen once rather than per cell.
    readers: columns.map(([, field]) => DERIVED[field] ?? ((row) => row[field])),
    rows: mergeDuplicates ? mergedRows(rows) : rows,
  }
}

function valuesOf(row, readers) {
  return readers.map((read) => read(row))
}

// Each business once: the first row of each group, its empty fields filled
// from its duplicates in table order, its lists united; phones are united by
// number, each number in the form seen first.
function mergedRows(rows) {
  const firsts = new Map() // no of a group's first row -> its merged copy
  const merged = []
  for (const row of rows) {
    const first = firsts.get(row.duplicateOf)
    if (first) {
      fillFrom(first, row)
    } else {
      const copy = { ...row, duplicateOf: undefined }
      firsts.set(row.no, copy)
      merged.push(copy)
    }
  }
  return merged
}

function fillFrom(target, row) {
  for (const [field, value] of Object.entries(row)) {
    if (field === 'duplicateOf' || field === 'phone' || field === 'numbers') continue
    if (LIST_FIELDS.includes(field)) target[field] = unitedBy([...splitList(target[field]), ...splitList(value)], (x) => x).join(',')
    else if (isEmpty(target[field])) target[field] = value
  }
  const phones = distinctPhones([...phonesOf(target), ...phonesOf(row)])
  target.phone = phones.map((phone) => phone.text).join(',')
  target.numbers = phones.map(({ number, kind }) => ({ number, kind }))
}

// A row's phones as { text, number, kind }: its texts with the numbers read
// from them, which follow the texts one to one (see createRecords). A text
// without its reading (a number holding a comma splits in two) is compared
// by its digits.
function phonesOf(row) {
  const texts = splitList(row.phone)
  const numbers = row.numbers?.length === texts.length ? row.numbers : []
  return texts.map((text, i) => ({ text, ...(numbers[i] ?? unreadPhone(text)) }))
}

const isEmpty = (value) => value === undefined || value === null || value === ''
const splitList = (text) => (isEmpty(text) ? [] : String(text).split(','))

function unitedBy(items, key) {
  const seen = new Set()
  return items.filter((item) => !seen.has(key(item)) && seen.add(key(item)))
}

const encoder = new TextEncoder()

// Yields the text of the rows, chunk by chunk, made by `rowText(row, rowIndex)`.
// The time the consumer spends on a chunk counts towards the task, as it
// runs before the next chunk is asked for. Between tasks it waits for one
// turn of the event loop, through a message channel: nested timers would be
// held back by 4 ms each.
async function* textChunks(rows, rowText, onProgress) {
  const { port1, port2 } = new MessageChannel()
  const nextTurn = () => new Promise((resolve) => {
    port1.onmessage = resolve
    port2.postMessage(null)
  })
  try {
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
  } finally {
    port1.close()
  }
}

// --- CSV ---

// A field holding a carriage return is quoted like one holding a line feed:
// common readers take either as the end of the row.
const CSV_QUOTED = /[",\n\r]/

export function csvField(value) {
  let text
  if (value === undefined || value === null) text = ''
  else if (typeof value === 'number') text = formatGeneral(value)
  else text = String(value)
  return CSV_QUOTED.test(text) || text === 'ID' ? `"${text.replaceAll('"', '""')}"` : text
}

function csvLine(values) {
  let line = csvField(values[0])
  for (let i = 1; i < values.length; i++) line += ',' + csvField(values[i])
  return line
}

// The CSV bytes are encoded into a buffer of this size, which becomes a
// Blob each time it is full. The file's Blob then only refers to those;
// made from the bytes themselves it would copy the whole file at once, in
// one long task at the end (a fifth of a second for 25 MB in the web view).
// Encoding into one buffer spares an array per chunk of rows.
const CSV_BLOB_BYTES = 1 << 20

// The CSV file as Blob chunks of UTF-8: byte-order mark, header line, one
// line per row; lines separated by "\n" with none after the last. Texts are
// kept whole.
export async function buildCsv(rows, onProgress = () => {}, options = {}) {
  const table = exportTable(rows, options)
  const parts = []
  const buffer = new Uint8Array(CSV_BLOB_BYTES)
  let used = 0
  // encodeInto stops before a character that does not fit, never inside one.
  const write = (text) => {
    for (;;) {
      const { read, written } = encoder.encodeInto(text, buffer.subarray(used))
      used += written
      if (read === text.length) return
      parts.push(new Blob([buffer.subarray(0, used)]))
      used = 0
      text = text.slice(read)
    }
  }
  write('\uFEFF' + csvLine(table.headers))
  const rowText = (row) => '\n' + csvLine(valuesOf(row, table.readers))
  for await (const text of textChunks(table.rows, rowText, onProgress)) write(text)
  parts.push(new Blob([buffer.subarray(0, used)]))
  return { parts }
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

const XML_SPECIAL = /[&<>\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]|_x[0-9A-Fa-f]{4}_/

// Characters that XML 1.0 cannot hold are written as _xHHHH_, as
// spreadsheet programs expect; so a text that holds such a sequence itself
// has its underscore written as _x005F_, or readers would decode it. Most
// texts need nothing, hence the test first.
function escapeXml(text) {
  if (!XML_SPECIAL.test(text)) return text
  return text
    .replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' })[c])
    .replace(/_(?=x[0-9A-Fa-f]{4}_)/g, '_x005F_')
    .replace(/[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/g,
      (c) => `_x${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}_`)
}

// A cell holds at most MAX_CELL_TEXT characters; a longer text is cut there
// (not inside a surrogate pair) and counted.
function cellText(text, cut) {
  if (text.length <= MAX_CELL_TEXT) return text
  cut.count++
  const end = /[\uD800-\uDBFF]/.test(text[MAX_CELL_TEXT - 1]) ? MAX_CELL_TEXT - 1 : MAX_CELL_TEXT
  return text.slice(0, end)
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
function cellXml(ref, value, cut) {
  if (value === undefined || value === null) return ''
  if (typeof value === 'number') return `<c r="${ref}"><v>${value}</v></c>`
  const text = cellText(String(value), cut)
  return `<c r="${ref}" t="inlineStr"><is>${textTag(text)}${escapeXml(text)}</t></is></c>`
}

const columnLetter = (index) => String.fromCharCode(65 + index)

function rowXml(number, values, letters, cut) {
  let xml = `<row r="${number}">`
  for (let i = 0; i < values.length; i++) xml += cellXml(letters[i] + number, values[i], cut)
  return xml + '</row>'
}

async function* sheetXml(table, onProgress, cut) {
  const letters = table.fields.map((_, i) => columnLetter(i))
  yield `${XML_HEAD}<worksheet xmlns="${MAIN_NS}"><dimension ref="A1:${letters.at(-1)}${table.rows.length + 1}"/><sheetData>`
    + rowXml(1, table.headers, letters, cut)
  // Row 1 is the header, so a row's index i is sheet row i + 2.
  const rowText = (row, i) => rowXml(i + 2, valuesOf(row, table.readers), letters, cut)
  yield* textChunks(table.rows, rowText, onProgress)
  yield '</sheetData></worksheet>'
}

// The workbook (one sheet "Sheet1") as byte chunks of an XLSX file, and the
// number of cells whose text was cut to fit.
export async function buildXlsx(rows, onProgress = () => {}, options = {}) {
  const table = exportTable(rows, options)
  const cut = { count: 0 }
  const zip = createZip()
  for (const [name, text] of Object.entries(STATIC_PARTS)) await zip.add(name, [text])
  await zip.add('xl/worksheets/sheet1.xml', sheetXml(table, onProgress, cut))
  return { parts: await zip.finish(), cutCells: cut.count }
}
