// Phone numbers in international form: each number of a record read with
// the phone-number library's full metadata, in the region the record
// implies. A number that the library does not call valid stays as written.

// Sources that imply the region of every listing.
const SOURCE_REGIONS = { Naver地图: 'KR', Yahoo日本地图: 'JP', Yell黄页: 'GB' }

const KIND_NAMES = {
  MOBILE: '手机',
  FIXED_LINE: '固话',
  FIXED_LINE_OR_MOBILE: '固话或手机',
  TOLL_FREE: '免费电话',
  PREMIUM_RATE: '付费电话',
  SHARED_COST: '分摊付费电话',
  VOIP: '网络电话',
  PERSONAL_NUMBER: '个人号码',
  PAGER: '寻呼',
  UAN: '统一号码',
  VOICEMAIL: '语音信箱',
}
// What a number that stays as written is shown as.
const UNREAD_KIND = '未识别'
// Kinds that belong to one place, unlike hotlines shared by branches.
const PLACE_KINDS = new Set(['MOBILE', 'FIXED_LINE', 'FIXED_LINE_OR_MOBILE'])

// Country names are matched in the languages the sources write them in.
const NAME_LANGUAGES = ['en', 'ru', 'uk', 'be', 'kk', 'uz', 'tr', 'de', 'fr', 'es', 'ko', 'ja', 'zh-Hans', 'zh-Hant']
// Short names in common use. Two-letter region codes are no names: "DE",
// "CA" or "IN" at the end of an address is as often a state or province.
const NAME_ALIASES = { USA: 'US', UK: 'GB', 'United States of America': 'US', 'Great Britain': 'GB', 'Russian Federation': 'RU' }

let library = null
// The reader once the library has loaded.
let loadedReader = null

// The library (about 150 kB of metadata) loads on first use. A failed load
// is forgotten, so the next record tries again.
function loadLibrary() {
  library ??= import('libphonenumber-js/max').catch((error) => {
    library = null
    throw error
  })
  return library
}

// Resolves with readPhones(tel, record): the record's numbers as
// { text, number, e164, kind, placeBound }, where number is the E.164 form
// (with " ext. N" for an extension) or the text as written, e164 the E.164
// form alone (none when unread), and kind the kind's name or UNREAD_KIND. Never rejects: without the library every number
// stays as written.
export async function phoneReader() {
  let lib
  try {
    lib = await loadLibrary()
  } catch (error) {
    console.error('电话号码库加载失败:', error)
    return (tel) => tel.map(unreadPhone)
  }
  const countries = countryNames(lib)
  loadedReader ??= (tel, record) => {
    const region = defaultRegion(record, countries)
    return tel.map((text) => readPhone(lib, String(text), region))
  }
  return loadedReader
}

// The reader of phoneReader() once the library has loaded, else null: a
// caller that has it reads numbers without waiting for a turn of the event
// loop, so its work stays inside the task that it measures.
export function loadedPhoneReader() {
  return loadedReader
}

function readPhone(lib, text, region) {
  try {
    // With full metadata a number is valid exactly when it has a kind; asking
    // for the kind alone saves a second pass over the kinds' patterns.
    const phone = lib.parsePhoneNumberFromString(text, region)
    const type = phone?.getType()
    if (type === undefined) return unreadPhone(text)
    return {
      text,
      number: phone.ext ? `${phone.number} ext. ${phone.ext}` : phone.number,
      e164: phone.number,
      kind: KIND_NAMES[type] ?? '',
      placeBound: PLACE_KINDS.has(type),
    }
  } catch {
    return unreadPhone(text)
  }
}

// What repeats of a phone are told by: the number in E.164 form (with its
// extension) where it reads, else its digits, else its text. `phone` is a
// read phone or a row's { number, kind }.
export function phoneKey({ number, kind }) {
  if (kind !== UNREAD_KIND) return number
  const digits = number.normalize('NFKC').replace(/\D/g, '')
  return digits === '' ? number : digits
}

// The phones with repeats removed by number, each number's first form kept.
export function distinctPhones(phones) {
  const seen = new Set()
  return phones.filter((phone) => {
    const key = phoneKey(phone)
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}

// A phone as written, when its number does not read.
export function unreadPhone(text) {
  return { text: String(text), number: String(text), kind: UNREAD_KIND, placeBound: false }
}

// The region from the source, else the record's country, else the country
// named at the end of its address; undefined when none is known.
function defaultRegion(record, countries) {
  return (
    SOURCE_REGIONS[record.source] ?? countries.get(nameKey(record.country)) ?? countries.get(nameKey(lastPart(record.address)))
  )
}

function lastPart(address) {
  if (typeof address !== 'string') return undefined
  return address.split(/[,，、]/).filter((part) => part.trim() !== '').pop()
}

// Names compare without case, digits (postal codes), spaces or punctuation.
function nameKey(name) {
  if (typeof name !== 'string') return ''
  return name.normalize('NFKC').toLowerCase().replace(/[^\p{L}]/gu, '')
}

let countryIndex = null

// Every country code that the library knows, by its name in each language
// (never by the code itself).
function countryNames(lib) {
  if (countryIndex) return countryIndex
  countryIndex = new Map()
  const add = (name, code) => {
    const key = nameKey(name)
    if (key && !countryIndex.has(key)) countryIndex.set(key, code)
  }
  for (const language of NAME_LANGUAGES) {
    let names
    try {
      names = new Intl.DisplayNames([language], { type: 'region', fallback: 'none' })
    } catch {
      continue
    }
    for (const code of lib.getCountries()) add(names.of(code), code)
  }
  for (const [name, code] of Object.entries(NAME_ALIASES)) add(name, code)
  return countryIndex
}
