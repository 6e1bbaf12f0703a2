import { expect, test, vi } from 'vitest'
import { createRecords } from '../../web/app/lib/records.js'
import { createFakeTable } from './fake-table.js'

// The phone library's chunk fails to load (a broken install, a cut-off read).
vi.mock('libphonenumber-js/max', () => {
  throw new Error('chunk failed to load')
})

test('without the phone library the records are still added, every number as written', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  const table = createFakeTable()
  const records = createRecords({ options: {}, mine: async () => {}, table })
  for (const id of [1, 2]) {
    await records.handle(JSON.stringify({ id: 'website', data: { id, name: 'Shop', source: 'Yell黄页', tel: ['020 7946 0958'] } }))
  }
  expect(table.rows.map((row) => [row.no, row.numbers, row.duplicateOf])).toEqual([
    [1, [{ number: '020 7946 0958', kind: '未识别' }], undefined],
    [2, [{ number: '020 7946 0958', kind: '未识别' }], undefined],
  ])
  expect(console.error).toHaveBeenCalledWith('电话号码库加载失败:', expect.any(Error))
})
