import { describe, it, expect } from 'vitest'
import { Comment, h } from 'vue'
import { NEW_ROWS_IN_VIEW_PER_REFRESH as STEP, createCellMemo, grownLength, rowsView } from '../../web/app/lib/table-view.js'

describe('rows view', () => {
  it('shows the first rows of a growing list as a list of its own', () => {
    const rows = [{ no: 1 }, { no: 2 }]
    const view = rowsView(rows)
    rows.push({ no: 3 })
    expect(view).not.toBe(rows)
    expect(Array.isArray(view)).toBe(true)
    expect(view.length).toBe(2)
    expect([view[0], view[1], view[2]]).toEqual([{ no: 1 }, { no: 2 }, undefined])
    expect(rowsView(rows).length).toBe(3)
    expect(rowsView(rows, 1).length).toBe(1)
  })
})

describe('grown length', () => {
  it.each([
    ['an empty table with a burst waiting', 0, 500, 40, STEP],
    ['a table that has filled most of the view', 36, 500, 40, 500],
    ['fewer rows waiting than a step', 0, 3, 40, 3],
    ['rows that arrive past the view', 100, 5000, 40, 5000],
    ['a table too low to show a row', 0, 500, 0, 500],
    ['a view scrolled further down', 60, 500, 80, 60 + STEP],
    ['a list emptied by a clear', 30, 0, 40, 0],
  ])('%s', (_, shown, length, rowsThroughView, expected) => {
    expect(grownLength(shown, length, rowsThroughView)).toBe(expected)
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
