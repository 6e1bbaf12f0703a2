import { describe, it, expect } from 'vitest'
import { CELL_TEXT_LIMIT, cellText } from '../../web/app/lib/cell-text.js'

const limit = CELL_TEXT_LIMIT

describe('cell text', () => {
  it.each([
    ['absent', undefined, ''],
    ['null', null, ''],
    ['a number', 55.75, '55.75'],
    ['a short text', 'Cafe', 'Cafe'],
    ['a text at the limit', 'x'.repeat(limit), 'x'.repeat(limit)],
    ['a 10 MB text', 'x'.repeat(10 * 1024 * 1024), 'x'.repeat(limit) + '…'],
    ['a pair of surrogates across the limit', 'x'.repeat(limit - 1) + '😀', 'x'.repeat(limit - 1) + '…'],
    ['a pair of surrogates before the limit', 'x'.repeat(limit - 2) + '😀y', 'x'.repeat(limit - 2) + '😀…'],
  ])('shows %s', (_, value, shown) => {
    expect(cellText(value)).toBe(shown)
  })
})
