// What the records table is given: a list as long as the store's table
// whose rows in and around the view come from the host by range, held in a
// bounded cache. See RecordsPage.
import { createCommentVNode, withMemo } from 'vue'

// While records arrive, the counter and the table follow them at most this
// often. Every change the page shows repaints the whole window: at one
// change per frame, painting took a third of the host's time in a burst.
export const REFRESH_MS = 100

// Rows fetched beyond each end of the view, so that scrolling a little
// finds them at hand; the cache holds at most CACHED_ROWS.
export const MARGIN_ROWS = 100
export const CACHED_ROWS = 2000

// A row not fetched yet: the table shows it empty.
export const LOADING = Symbol('loading')

// The cache of rows by `no`. fetchRows(first, count) resolves with the rows
// from `first` on; onLoaded() hears when rows came in. show(first, last,
// count) says which rows are in view of a table of `count` rows; a fetch
// for what is missing around them follows, one at a time. clear() forgets
// every row, and what a fetch made before it brings.
export function createRowCache({ fetchRows, onLoaded, margin = MARGIN_ROWS, limit = CACHED_ROWS }) {
  let rows = new Map()
  let generation = 0
  let fetching = false
  let wanted = null // [first, last] to hold

  function missingIn([first, last]) {
    for (let no = first; no <= last; no++) if (!rows.has(no)) return no
    return null
  }

  function keepOnly([first, last]) {
    if (rows.size <= limit) return
    for (const no of rows.keys()) if (no < first || no > last) rows.delete(no)
  }

  async function fetchMissing() {
    if (fetching || !wanted) return
    const from = missingIn(wanted)
    if (from === null) return
    fetching = true
    const started = generation
    try {
      const fetched = await fetchRows(from, wanted[1] - from + 1)
      if (started === generation) {
        for (const row of fetched) rows.set(row.no, row)
        keepOnly(wanted)
        onLoaded()
      }
    } catch (error) {
      console.error('读取表格行失败:', error)
      return
    } finally {
      fetching = false
    }
    fetchMissing()
  }

  return {
    row: (no) => rows.get(no),
    show(first, last, count) {
      const end = Math.min(count, last + margin)
      wanted = end < 1 ? null : [Math.max(1, first - margin), end]
      fetchMissing()
    },
    clear() {
      rows = new Map()
      generation++
    },
  }
}

// A list of `count` rows for the table, read through rowAt(no): a new
// identity for each refresh, without copying rows. A row not at hand reads
// as a placeholder marked LOADING, with a key of its own.
export function tableRows(count, rowAt = () => undefined) {
  const placeholders = new Map()
  function placeholder(no) {
    if (!placeholders.has(no)) placeholders.set(no, { no, id: `${String(LOADING)}${no}`, [LOADING]: true })
    return placeholders.get(no)
  }
  return new Proxy([], {
    get(target, key, receiver) {
      if (key === 'length') return count
      const index = typeof key === 'string' ? Number(key) : NaN
      if (!Number.isInteger(index) || index < 0) return Reflect.get(target, key, receiver)
      return index < count ? (rowAt(index + 1) ?? placeholder(index + 1)) : undefined
    },
  })
}

// Table cells that render once per row: rows never change once appended, so
// each cell's vnode is kept and handed back, and Vue skips a vnode that it
// has already rendered. Only the vnodes of recently rendered rows are kept:
// two generations of at most `rowsPerGeneration` rows, far more than a
// screen shows.
export function createCellMemo(rowsPerGeneration = 500) {
  let current = new Map()
  let previous = new Map()

  function cacheOf(row) {
    let cache = current.get(row)
    if (cache) return cache
    cache = previous.get(row) ?? []
    if (current.size >= rowsPerGeneration) {
      previous = current
      current = new Map()
    }
    current.set(row, cache)
    return cache
  }

  // Wraps a cell renderer ({ rowData, columnIndex, ... }) => vnode | null.
  // An empty cell becomes a comment vnode, as Vue renders null.
  return (render) => (props) =>
    withMemo([props.rowData], () => render(props) ?? createCommentVNode(), cacheOf(props.rowData), props.columnIndex)
}
