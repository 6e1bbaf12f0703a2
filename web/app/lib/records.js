// The records handler: turns relayed bridge messages into table rows, one
// row per record id, with the two "empty" filters, website mining, phone
// numbers in international form and duplicates across sources.
import { loadedPhoneReader, phoneReader } from './phones.js'
import { createDuplicateIndex } from './duplicates.js'

const LIST_FIELDS = ['email', 'telegram', 'viber', 'whatsapp', 'social']
const NO_ID = Symbol('no id')

// Ids are compared as text, so 5 and "5" are one record; every record
// without an id shares one key.
export function idKey(id) {
  return id === undefined || id === null ? NO_ID : String(id)
}

const listOf = (value) => (Array.isArray(value) ? value : [])

function joined(list) {
  if (Array.isArray(list)) return list.join(',')
  return list === undefined || list === null ? '' : String(list)
}

export function toRow(record, no) {
  const row = {
    no,
    source: record.source,
    country: record.country,
    city: record.city,
    keyword: record.keyword,
    name: record.name,
    phone: joined(record.tel),
  }
  for (const field of LIST_FIELDS) row[field] = joined(record[field])
  Object.assign(row, {
    address: record.address,
    label: record.label,
    score: record.score,
    website: record.website,
    lat: record.lat,
    lng: record.lng,
    link: record.href,
    id: record.id,
  })
  return row
}

export function formatCount(count) {
  return String(count).replace(/\B(?=(\d{3})+$)/g, ',')
}

// The console line shows a relay's payload up to this many characters: a
// record of megabytes takes the console a fifth of a second to log, holding
// up the records behind it, and its full text is in the table and journal.
export const LOGGED_PAYLOAD_CHARS = 100_000

function loggedPayload(payload) {
  if (payload.length <= LOGGED_PAYLOAD_CHARS) return payload
  return `${payload.slice(0, LOGGED_PAYLOAD_CHARS)}…(共 ${payload.length} 字符)`
}

// What the table tells the record journal; by default nothing is kept.
const NO_JOURNAL = { appended() {}, cleared() {}, handled() {} }

// options: the live switches { telNotEmpty, emialNotEmpty, wesiteDeepExtract },
// read when each step runs. mine(record): website mining, changes the record
// in place. onChange(): called after every append, clear and restore, and
// whenever the number of records waiting for their web site changes.
// journal: told of every appended row, every clear, and every relay (by its
// sequence number) once it has been appended or dropped. onAppended(row):
// called with each row appended or restored.
//
// Besides the table fields a row carries `numbers` (its phones as
// { number, kind }: E.164 or as written), `placeNumbers` (what duplicates are
// told by, see duplicates.js) and `duplicateOf` (the `no` of the row it
// duplicates, or undefined).
export function createRecords({ options, mine, onChange = () => {}, journal = NO_JOURNAL, onAppended = () => {} }) {
  const rows = []
  const seen = new Set()
  let duplicates = createDuplicateIndex()
  let waiting = 0

  function parseRecord(payload) {
    let message
    try {
      message = JSON.parse(payload)
    } catch {
      return null
    }
    if (message?.id !== 'website') return null
    const record = message.data
    return record !== null && typeof record === 'object' && !Array.isArray(record) ? record : null
  }

  async function mineQuietly(record) {
    waiting++
    onChange()
    try {
      await mine(record)
    } catch (error) {
      console.info(error)
    } finally {
      waiting--
      onChange()
    }
  }

  function filteredOut(row) {
    return (options.emialNotEmpty && row.email === '') || (options.telNotEmpty && row.phone === '')
  }

  // Handles one call-event payload; resolves once the record has been
  // appended or dropped. `seq` is the relay's number in the journal, if any.
  async function handle(payload, seq) {
    try {
      await add(payload)
    } finally {
      if (seq !== undefined) journal.handled(seq)
    }
  }

  async function add(payload) {
    const record = parseRecord(payload)
    if (!record) return
    const key = idKey(record.id)
    if (seen.has(key)) return
    // Duplicates are told by the listing's own numbers, not those mined.
    const ownTel = new Set(listOf(record.tel).map(String))
    // Once the phone library has loaded, a record that is not mined is
    // appended or dropped before handle() returns, inside the caller's
    // task, so a caller that handles records in short tasks (inShortTasks)
    // bounds all of their work.
    const readPhones = loadedPhoneReader() ?? (await phoneReader())
    if (record.website && options.wesiteDeepExtract) await mineQuietly(record)
    // From here on nothing waits, so `no` is always the row's position.
    const row = toRow(record, rows.length + 1)
    if (filteredOut(row) || seen.has(key)) return
    const numbers = readPhones(listOf(record.tel), record)
    row.numbers = numbers.map(({ number, kind }) => ({ number, kind }))
    row.placeNumbers = numbers.filter((n) => n.placeBound && ownTel.has(n.text)).map((n) => n.e164)
    row.duplicateOf = duplicates.add(row)
    rows.push(row)
    console.log('收到子窗口消息:' + loggedPayload(payload))
    seen.add(key)
    journal.appended(row)
    onAppended(row)
    onChange()
  }

  function clear() {
    rows.length = 0
    seen.clear()
    duplicates = createDuplicateIndex()
    journal.cleared()
    onChange()
  }

  // Puts back the rows the journal kept, in table order, into an empty table;
  // the rows to come are compared with them as with rows just handled.
  function restore(saved) {
    for (const row of saved) {
      rows.push(row)
      seen.add(idKey(row.id))
      duplicates.add(row)
      onAppended(row)
    }
    onChange()
  }

  return {
    rows,
    handle,
    clear,
    restore,
    // Records held back while their web site is mined.
    get waiting() {
      return waiting
    },
  }
}

// The label of the name link: "N/A" for a row without a name.
export function nameLabel(name) {
  return name === undefined || name === null || name === '' ? 'N/A' : String(name)
}
