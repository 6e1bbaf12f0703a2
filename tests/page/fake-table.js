// The host's records store as the records handler sees it (table-store.js),
// in memory: it checks the id key and numbers the row in one step, and
// tells duplicates by the keys the page sends (shared place numbers, or the
// same name within 50 m), as the store does. Answers come a turn later.
import { rowFromStore } from '../../web/app/lib/records.js'

const EARTH_RADIUS_METRES = 6_371_008.8

function metresApart([lat1, lng1], [lat2, lng2]) {
  const rad = Math.PI / 180
  const h = Math.sin(((lat2 - lat1) * rad) / 2) ** 2 +
    Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(((lng2 - lng1) * rad) / 2) ** 2
  return 2 * EARTH_RADIUS_METRES * Math.asin(Math.min(1, Math.sqrt(h)))
}

export function createFakeTable() {
  let entries = []
  const handledSeqs = []
  const turn = () => new Promise((resolve) => setTimeout(resolve))

  function groupOf(entry) {
    const matches = entries.filter((first) => first.duplicateOf === null && (
      entry.placeNumbers.some((number) => first.placeNumbers.includes(number)) ||
      (entry.name !== '' && entry.name === first.name && entry.place.length > 0 && first.place.length > 0 &&
        metresApart(entry.place, first.place) <= 50)))
    return matches.length > 0 ? matches[0].no : null
  }

  return {
    handledSeqs,
    seen: async (key) => {
      await turn()
      return entries.some((entry) => entry.key === key)
    },
    append: async (entry) => {
      // Crosses to the host as JSON text.
      entry = JSON.parse(JSON.stringify(entry))
      await turn()
      handledSeqs.push(...entry.handled)
      if (entries.some((stored) => stored.key === entry.key)) return { no: null, duplicateOf: null }
      const stored = { ...entry, no: entries.length + 1, duplicateOf: groupOf(entry) }
      entries.push(stored)
      return { no: stored.no, duplicateOf: stored.duplicateOf }
    },
    handled: (seq) => handledSeqs.push(seq),
    clear() {
      entries = []
    },
    // What the page sent, in table order.
    get entries() {
      return entries
    },
    // The rows as table_rows gives them back to the page.
    get rows() {
      return entries.map((entry) => rowFromStore([
        entry.no, ...entry.values,
        entry.numbers.map(([number]) => number).join(','), entry.numbers.map(([, kind]) => kind).join(','),
        entry.duplicateOf,
      ]))
    },
  }
}
