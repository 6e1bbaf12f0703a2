import { describe, it, expect, vi } from 'vitest'
import { Comment, h } from 'vue'
import { LOADING, createCellMemo, createRowCache, tableRows } from '../../web/app/lib/table-view.js'

// A store of `count` rows whose fetches answer when the test says so.
function fakeStore(count) {
  const fetches = []
  const fetchRows = vi.fn((first, rows) => new Promise((resolve) => {
    const numbers = Array.from({ length: Math.max(0, Math.min(rows, count - first + 1)) }, (_, i) => first + i)
    fetches.push(() => resolve(numbers.map((no) => ({ no, name: `row ${no}` }))))
  }))
  const answer = async () => {
    fetches.shift()()
    await new Promise((resolve) => setTimeout(resolve))
  }
  return { fetchRows, fetches, answer }
}

describe('row cache', () => {
  it('fetches the rows in view and a margin around them, one fetch at a time', async () => {
    const store = fakeStore(1_000_000)
    const onLoaded = vi.fn()
    const cache = createRowCache({ fetchRows: store.fetchRows, onLoaded, margin: 10, limit: 100 })
    cache.show(1, 20, 1_000_000)
    cache.show(1, 20, 1_000_000)
    expect(store.fetchRows.mock.calls).toEqual([[1, 30]])
    await store.answer()
    expect(onLoaded).toHaveBeenCalledTimes(1)
    expect(cache.row(30).name).toBe('row 30')

    // A jump to the end: only the missing rows, the table's last among them.
    cache.show(999_981, 1_000_000, 1_000_000)
    expect(store.fetchRows.mock.calls.at(-1)).toEqual([999_971, 30])
    await store.answer()
    expect(cache.row(1_000_000).no).toBe(1_000_000)
  })

  it('holds a bounded number of rows however far the view travels', async () => {
    const store = fakeStore(100_000)
    const cache = createRowCache({ fetchRows: store.fetchRows, onLoaded: () => {}, margin: 10, limit: 100 })
    for (let first = 1; first < 5000; first += 40) {
      cache.show(first, first + 39, 100_000)
      while (store.fetches.length > 0) await store.answer()
    }
    const held = Array.from({ length: 100_000 }, (_, i) => cache.row(i + 1)).filter(Boolean)
    expect(held.length).toBeLessThanOrEqual(100)
    expect(cache.row(4990)).toBeDefined()
  })

  it('forgets its rows on a clear, and what a fetch from before the clear brings', async () => {
    const store = fakeStore(50)
    const onLoaded = vi.fn()
    const cache = createRowCache({ fetchRows: store.fetchRows, onLoaded, margin: 0 })
    cache.show(1, 10, 50)
    cache.clear()
    await store.answer()
    expect(cache.row(1)).toBeUndefined()
    expect(onLoaded).not.toHaveBeenCalled()
    // The fetch that was under way no longer holds the next one back.
    cache.show(1, 10, 50)
    expect(store.fetchRows).toHaveBeenCalledTimes(2)
  })

  it('fetches nothing for an empty table, and tries again after a failed fetch', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const fetchRows = vi.fn().mockRejectedValueOnce(new Error('store gone')).mockResolvedValue([{ no: 1 }])
    const cache = createRowCache({ fetchRows, onLoaded: () => {}, margin: 0 })
    cache.show(1, 10, 0)
    expect(fetchRows).not.toHaveBeenCalled()
    cache.show(1, 10, 1)
    await new Promise((resolve) => setTimeout(resolve))
    cache.show(1, 10, 1)
    await new Promise((resolve) => setTimeout(resolve))
    expect(cache.row(1)).toEqual({ no: 1 })
  })
})

describe('table rows', () => {
  it('is a list as long as the table, reading rows at hand and placeholders for the rest', () => {
    const rows = new Map([[2, { no: 2, id: 'b' }]])
    const list = tableRows(3, (no) => rows.get(no))
    expect(list.length).toBe(3)
    expect(list[1]).toBe(rows.get(2))
    expect(list[0]).toMatchObject({ no: 1, [LOADING]: true })
    expect(list[0]).toBe(list[0])
    expect(new Set([list[0].id, list[2].id, 'b']).size).toBe(3)
    expect(list[3]).toBeUndefined()
    expect(tableRows(3, (no) => rows.get(no))).not.toBe(list)
  })
})

describe('cell memo', () => {
  const cell = ({ rowData, columnIndex }) => h('span', null, `${rowData.name}:${columnIndex}`)

  it.each([
    ['the same row and column', (a) => [a, 0], (a) => [a, 0], true],
    ['another column of the row', (a) => [a, 0], (a) => [a, 1], false],
    ['another row with equal content', (a) => [a, 0], () => [{ name: 'a' }, 0], false],
  ])('hands back the rendered vnode only for %s', (_, first, second, same) => {
    const memo = createCellMemo()(cell)
    const row = { name: 'a' }
    const [firstRow, firstColumn] = first(row)
    const [secondRow, secondColumn] = second(row)
    const a = memo({ rowData: firstRow, columnIndex: firstColumn })
    const b = memo({ rowData: secondRow, columnIndex: secondColumn })
    expect(a === b).toBe(same)
  })

  it('keeps only recently rendered rows', () => {
    const memo = createCellMemo(2)(cell)
    const rows = Array.from({ length: 6 }, (_, i) => ({ name: `r${i}` }))
    const first = memo({ rowData: rows[0], columnIndex: 0 })
    expect(memo({ rowData: rows[0], columnIndex: 0 })).toBe(first)
    for (const row of rows.slice(1)) memo({ rowData: row, columnIndex: 0 })
    expect(memo({ rowData: rows[0], columnIndex: 0 })).not.toBe(first)
    expect(memo({ rowData: rows[5], columnIndex: 0 })).toBe(memo({ rowData: rows[5], columnIndex: 0 }))
  })

  it('keeps an empty cell, which Vue renders as a comment', () => {
    const memo = createCellMemo()(() => null)
    expect(memo({ rowData: {}, columnIndex: 0 }).type).toBe(Comment)
  })
})
