// What the records table is given. The table re-renders every row in view
// (about 40 rows of 16 cells) whenever its list changes, so during a burst
// it is told only when that shows; see RecordsPage.
import { createCommentVNode, withMemo } from 'vue'

// While records arrive, the counter and the table follow them at most this
// often. Every change the page shows repaints the whole window: at one
// change per frame, painting took a third of the host's time in a burst.
export const REFRESH_MS = 100

// While the end of the list is in view, the rows that arrive appear on
// screen, and the table builds each in 2-3 ms (its cells and link
// buttons): a screen of them at once held the page for 0.2-0.4 s at the
// start of a burst. So each refresh brings at most this many new rows into
// view, and a screen fills within half a second.
export const NEW_ROWS_IN_VIEW_PER_REFRESH = 8

// The length of the table's next view of a list of `length` rows when it
// shows `shown` and the rows in view reach row `rowsThroughView`
// (counted from the top): every row, unless more than
// NEW_ROWS_IN_VIEW_PER_REFRESH of them would come into view.
export function grownLength(shown, length, rowsThroughView) {
  const capped = shown + NEW_ROWS_IN_VIEW_PER_REFRESH
  return capped < rowsThroughView ? Math.min(length, capped) : length
}

// The first `length` rows of `rows`, a list that only grows or is emptied,
// as a list of its own: a new identity for the table without copying the
// rows. Reads past `length` find nothing, as in a copy.
export function rowsView(rows, length = rows.length) {
  return new Proxy(rows, {
    get(target, key, receiver) {
      if (key === 'length') return length
      if (typeof key === 'string' && Number(key) >= length) return undefined
      return Reflect.get(target, key, receiver)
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
