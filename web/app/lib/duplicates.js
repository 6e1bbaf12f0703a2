// What duplicates across searches and sources are told by; the host's
// store applies the rule when a row is appended. A row duplicates an
// earlier row when their listings' own numbers share an E.164 number of a
// kind that belongs to one place (not a hotline that a chain's branches
// share), or when their names are the same after normalisation and they
// lie within 50 m of each other.

// NFKC, case folded (upper then lower case folds "ß" to "ss"), Latin, Greek
// and Cyrillic accents removed, spaces and punctuation dropped. Marks of
// other scripts stay: the voicing marks of Japanese kana tell names apart.
export function normalisedName(name) {
  if (name === undefined || name === null) return ''
  return String(name)
    .normalize('NFKC')
    .toUpperCase()
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^\p{L}\p{N}\p{M}]/gu, '')
    .normalize('NFC')
}

// { lat, lng } in degrees, or null when the row has no usable coordinates.
export function placeOf(row) {
  const lat = coordinate(row.lat, 90)
  const lng = coordinate(row.lng, 180)
  return lat === null || lng === null ? null : { lat, lng }
}

function coordinate(value, limit) {
  if (value === undefined || value === null || String(value).trim() === '') return null
  const number = Number(value)
  return Number.isFinite(number) && Math.abs(number) <= limit ? number : null
}
