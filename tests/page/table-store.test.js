import { describe, it, expect, vi, beforeEach } from 'vitest'
import { createRecords } from '../../web/app/lib/records.js'
import { connectRecords, createTableStore, restoreMessages } from '../../web/app/lib/table-store.js'
import { createFakeTable } from './fake-table.js'

const message = (data) => JSON.stringify({ id: 'website', data })
const settle = () => new Promise((resolve) => setTimeout(resolve))

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('the store commands', () => {
  it('report the relays dropped in one turn in one call, and a failed report only to the console', async () => {
    const turns = []
    const invoke = vi.fn(async (command) => {
      if (command === 'relays_handled' && invoke.mock.calls.length === 1) throw new Error('disk full')
      return null
    })
    const table = createTableStore(invoke, (callback) => turns.push(callback))
    table.handled(1)
    table.handled(2)
    expect(turns).toHaveLength(1)
    turns.shift()()
    table.handled(3)
    turns.shift()()
    await settle()
    expect(invoke.mock.calls).toEqual([['relays_handled', { seqs: [1, 2] }], ['relays_handled', { seqs: [3] }]])
    expect(console.error).toHaveBeenCalledTimes(1)
  })
})

// A host whose start answer comes when the test says so.
function fakeHost() {
  let handler
  let answer
  const host = {
    listen: vi.fn(async (event, h) => {
      expect(event).toBe('call-event')
      handler = h
    }),
    restore: vi.fn(() => new Promise((resolve, reject) => (answer = { resolve, reject }))),
    relay: (payload, seq) => handler({ event: 'call-event', id: 1, payload, seq }),
    answer: (contents) => answer.resolve({ kept: true, notice: null, recovered: false, ...contents }),
    fail: (error) => answer.reject(error),
    resolveWith: (value) => answer.resolve(value),
  }
  return host
}

function page(options = {}, mine = vi.fn(async () => {})) {
  const table = createFakeTable()
  const switches = { telNotEmpty: false, emialNotEmpty: false, wesiteDeepExtract: false, ...options }
  const records = createRecords({ options: switches, mine, table })
  return { records, table }
}

describe('connecting the table to the relays', () => {
  it('hands over the unhandled relays, then what arrived meanwhile, each relay once', async () => {
    const host = fakeHost()
    const { records, table } = page()
    await records.handle(message({ id: 'saved' }))
    const connected = connectRecords({ records, listen: host.listen, restore: host.restore })
    await settle()
    expect(host.listen).toHaveBeenCalledBefore(host.restore)
    host.relay(message({ id: 'live' }), 12)
    host.relay(message({ id: 'pending 2' }), 11)
    host.answer({
      count: 1,
      relays: [{ seq: 10, payload: message({ id: 'pending 1' }) }, { seq: 11, payload: message({ id: 'pending 2' }) }],
    })
    const started = await connected
    host.relay(message({ id: 'pending 1' }), 10)
    host.relay(message({ id: 'later' }), 13)
    await vi.waitFor(() => expect(table.rows).toHaveLength(5))
    expect(table.rows.map((r) => [r.no, r.id])).toEqual([
      [1, 'saved'], [2, 'pending 1'], [3, 'pending 2'], [4, 'live'], [5, 'later'],
    ])
    expect(started.restored).toBe(3)
    expect(table.handledSeqs.sort()).toEqual([10, 11, 12, 13])
  })

  it('passes unhandled relays through the switches and the miner', async () => {
    const host = fakeHost()
    const mine = vi.fn(async (record) => { record.email = ['info@a.example'] })
    const { records, table: store } = page({ emialNotEmpty: true, wesiteDeepExtract: true }, mine)
    const connected = connectRecords({ records, listen: host.listen, restore: host.restore })
    await settle()
    host.answer({
      count: 0,
      relays: [
        { seq: 1, payload: message({ id: 'no mail', tel: ['1'] }) },
        { seq: 2, payload: message({ id: 'site', website: 'https://a.example' }) },
      ],
    })
    await connected
    expect(mine).toHaveBeenCalledTimes(1)
    expect(store.rows.map((r) => [r.id, r.email])).toEqual([['site', 'info@a.example']])
  })

  it.each([
    ['the start fails', (host) => host.fail('no store')],
    ['the host answers nothing', (host) => host.resolveWith(null)],
  ])('starts as with an empty store when %s, and still takes relays', async (_, answerOf) => {
    const host = fakeHost()
    const { records, table } = page()
    const connected = connectRecords({ records, listen: host.listen, restore: host.restore })
    await settle()
    host.relay(message({ id: 'meanwhile' }))
    answerOf(host)
    expect(await connected).toMatchObject({ restored: 0, kept: false })
    host.relay(message({ id: 'after' }))
    await vi.waitFor(() => expect(table.rows.map((r) => r.id)).toEqual(['meanwhile', 'after']))
  })
})

describe('messages after restoring', () => {
  it.each([
    [{ restored: 0 }, []],
    [{ restored: 1234 }, [['success', '已恢复上次的 1234 条记录']]],
    [{ restored: 2, recovered: true }, [['warning', '主窗口页面意外终止，已重新载入'], ['success', '已恢复上次的 2 条记录']]],
    [{ restored: 0, notice: { kind: 'moved_aside', file: '/d/journal.sqlite3.unusable-1', reason: 'file is not a database' } },
      [['error', '记录日志无法使用（file is not a database），已移到 /d/journal.sqlite3.unusable-1，表格从空开始']]],
    [{ restored: 0, notice: { kind: 'other_instance', file: '/d/journal-2.sqlite3' } },
      [['warning', '另一个 Tovrello 正在运行，本窗口的记录保存在 /d/journal-2.sqlite3']]],
    [{ restored: 0, notice: { kind: 'unavailable', reason: 'Permission denied' } },
      [['error', '记录日志不可用（Permission denied），本次采集的记录不会保存']]],
  ])('%j', (restored, messages) => expect(restoreMessages(restored)).toEqual(messages))
})
