// Duplicates across searches and sources. A row duplicates an earlier row
// when their listings' own numbers share an E.164 number of a kind that
// belongs to one place (not a hotline that a chain's branches share), or
// when their names are the same after normalisation and they lie within
// 50 m of each other. A row is compared only with the first row of each
// group, so matches never chain. A check is a map lookup per number and a
// distance per earlier group of the same name (the branches of one chain).

const SAME_PLACE_METRES = 50
const EARTH_RADIUS_METRES = 6_371_008.8

// add(row) returns the `no` of the first row of the group that the row
// belongs to, or undefined when the row starts a group of its own. It reads
// the row's name, coordinates and `placeNumbers` (the E.164 form of the
// listing's own numbers of a kind that belongs to one place).
export function createDuplicateIndex() {
  const byNumber = new Map() // E.164 number -> no of a group's first row
  const byName = new Map() // normalised name -> [{ no, place }] of groups' first rows

  function add(row) {
    const numbers = row.placeNumbers ?? []
    const place = placeOf(row)
    // Only a row with a place is told by its name: normalising a name of
    // megabytes costs a long task.
    const name = place ? normalisedName(row.name) : ''
    const matches = numbers.map((number) => byNumber.get(number))
    if (name && place) {
      for (const first of byName.get(name) ?? []) {
        if (distanceMetres(place, first.place) <= SAME_PLACE_METRES) matches.push(first.no)
      }
    }
    const earliest = Math.min(...matches.filter((no) => no !== undefined))
    if (Number.isFinite(earliest)) return earliest

    for (const number of numbers) if (!byNumber.has(number)) byNumber.set(number, row.no)
    if (name && place) {
      if (!byName.has(name)) byName.set(name, [])
      byName.get(name).push({ no: row.no, place })
    }
    return undefined
  }

  return { add }
}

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
function placeOf(row) {
  const lat = coordinate(row.lat, 90)
  const lng = coordinate(row.lng, 180)
  return lat === null || lng === null ? null : { lat, lng }
}

function coordinate(value, limit) {
  if (value === undefined || value === null || String(value).trim() === '') return null
  const number = Number(value)
  return Number.isFinite(number) && Math.abs(number) <= limit ? number : null
}

// Great-circle distance (haversine).
export function distanceMetres(a, b) {
  const rad = Math.PI / 180
  const dLat = (b.lat - a.lat) * rad
  const dLng = (b.lng - a.lng) * rad
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLng / 2) ** 2
  return 2 * EARTH_RADIUS_METRES * Math.asin(Math.min(1, Math.sqrt(h)))
}
