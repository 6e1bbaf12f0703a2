// The records handler: turns relayed bridge messages into table rows, one
// row per record id, with the two "empty" filters, website mining, phone
// numbers in international form and what duplicates across sources are told
// by. The rows live in the host's store (`table`), which checks the id and
// numbers the row in one step.
import { loadedPhoneReader, phoneReader } from './phones.js'
import { normalisedName, placeOf } from './duplicates.js'

const LIST_FIELDS = ['email', 'telegram', 'viber', 'whatsapp', 'social']

// The row's fields as the store keeps them, in its column order.
export const ROW_FIELDS = [
  'source', 'country', 'city', 'keyword', 'name', 'phone', 'email', 'telegram', 'viber', 'whatsapp', 'social',
  'address', 'label', 'score', 'website', 'lat', 'lng', 'link', 'id',
]

// Ids are compared as text, so 5 and "5" are one record; every record
// without an id shares one key, which no id's key equals.
export function idKey(id) {
  return id === undefined || id === null ? '' : `#${id}`
}

const listOf = (value) => (Array.isArray(value) ? value : [])

function joined(list) {
  if (Array.isArray(list)) return list.join(',')
  return list === undefined || list === null ? '' : String(list)
}

// The table row of a record; the store gives it its `no` (none until then).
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

// A row as table_rows gives it: [no, ...ROW_FIELDS' values, e164,
// phone kinds, duplicate_of], as the page built it (an absent field comes
// back null), with its numbers as [{ number, kind }].
export function rowFromStore(values) {
  const row = { no: values[0] }
  ROW_FIELDS.forEach((field, i) => (row[field] = values[i + 1] ?? undefined))
  const at = ROW_FIELDS.length + 1
  const kinds = values[at + 1].split(',')
  row.numbers = values[at] === '' ? [] : values[at].split(',').map((number, i) => ({ number, kind: kinds[i] }))
  row.duplicateOf = values[at + 2] ?? undefined
  return row
}

export function formatCount(count) {
  return String(count).replace(/\B(?=(\d{3})+$)/g, ',')
}

// The console line shows a relay's payload up to this many characters: a
// record of megabytes takes the console a fifth of a second to log, holding
// up the records behind it, and its full text is in the table.
export const LOGGED_PAYLOAD_CHARS = 100_000

function loggedPayload(payload) {
  if (payload.length <= LOGGED_PAYLOAD_CHARS) return payload
  return `${payload.slice(0, LOGGED_PAYLOAD_CHARS)}…(共 ${payload.length} 字符)`
}

// A value as the store keeps it: text and numbers as they are, an absent
// field as null, anything else (a hostile record's boolean or object) as
// the text that export writes for it.
function storedValue(value) {
  if (value === undefined || value === null) return null
  return typeof value === 'string' || typeof value === 'number' ? value : String(value)
}

// Lone surrogates cannot cross to the host as JSON text; they become U+FFFD,
// as the host does with text that is not valid UTF-8.
const wellFormed = (value) => (typeof value === 'string' && !value.isWellFormed() ? value.toWellFormed() : value)

// What table.append sends for a row: its values, its numbers and the keys
// the store tells its duplicates by.
export function storeEntry(row, { key, numbers, placeNumbers, seq }) {
  const place = placeOf(row)
  return {
    key,
    values: ROW_FIELDS.map((field) => wellFormed(storedValue(row[field]))),
    numbers: numbers.map(({ number, kind }) => [wellFormed(number), kind]),
    placeNumbers,
    // Only a row with a place is told by its name: normalising a name of
    // megabytes costs a long task.
    name: place ? wellFormed(normalisedName(row.name)) : '',
    place: place ? [place.lat, place.lng] : [],
    handled: seq === undefined ? [] : [seq],
  }
}

// options: the live switches { telNotEmpty, emialNotEmpty, wesiteDeepExtract },
// read when each step runs. mine(record): website mining, changes the record
// in place. onChange(): called whenever the number of records waiting for
// their web site changes. onAppended(row): called with each row appended.
// table: the host's store, { seen(key), append(entry), handled(seq) }:
// seen resolves with whether the key is in the table; append (entry as
// storeEntry makes it) resolves with { no, duplicateOf }, `no` null when the
// key is already in the table; handled reports a relay dropped without a row.
export function createRecords({ options, mine, table, onChange = () => {}, onAppended = () => {} }) {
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

  // Handles one call-event payload; resolves with the row's `no` once the
  // record is in the table, or with null once it is dropped. `seq` is the
  // relay's number in the store, if any: the append that brings its row
  // handles it, or it is reported handled when the record is dropped. A
  // relay whose append failed stays unhandled, for the next start.
  async function handle(payload, seq) {
    const relay = { seq, sent: false }
    try {
      return await add(payload, relay)
    } finally {
      if (!relay.sent && seq !== undefined) table.handled(seq)
    }
  }

  async function add(payload, relay) {
    const record = parseRecord(payload)
    if (!record) return null
    const key = idKey(record.id)
    const mined = Boolean(record.website && options.wesiteDeepExtract)
    // Only a record about to be mined waits to ask: for the others the
    // append's own check comes as early, and costs no extra call.
    if (mined && (await table.seen(key))) return null
    // Duplicates are told by the listing's own numbers, not those mined.
    const ownTel = new Set(listOf(record.tel).map(String))
    // Once the phone library has loaded, a record that is not mined is sent
    // to the store before handle() awaits anything more, inside the caller's
    // task, so a caller that handles records in short tasks (inShortTasks)
    // bounds all of their work.
    const readPhones = loadedPhoneReader() ?? (await phoneReader())
    if (mined) await mineQuietly(record)
    const row = toRow(record)
    if (filteredOut(row)) return null
    const numbers = readPhones(listOf(record.tel), record)
    const placeNumbers = numbers.filter((n) => n.placeBound && ownTel.has(n.text)).map((n) => n.e164)
    relay.sent = true
    const entry = storeEntry(row, { key, numbers, placeNumbers, seq: relay.seq })
    const { no } = await table.append(entry)
    if (no === null) return null
    console.log('收到子窗口消息:' + loggedPayload(payload))
    row.no = no
    onAppended(row)
    return no
  }

  return {
    handle,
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
