import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import {
  LOGGED_PAYLOAD_CHARS, ROW_FIELDS, createRecords, formatCount, idKey, nameLabel, rowFromStore, storeEntry, toRow,
} from '../../web/app/lib/records.js'
import { coalescedRender, inShortTasks } from '../../web/app/lib/frames.js'
import { createFakeTable } from './fake-table.js'

const message = (data) => JSON.stringify({ id: 'website', data })

// A miner whose fetches finish when the test says so.
function controlledMiner(found = {}) {
  const pending = []
  const mine = vi.fn((record) => new Promise((resolve) => {
    pending.push(() => { Object.assign(record, found); resolve() })
  }))
  async function finishNext() {
    await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0))
    pending.shift()()
    await new Promise((r) => setTimeout(r))
  }
  return { mine, finishNext }
}

function setup(options = {}, mine = vi.fn(async () => {})) {
  const switches = { telNotEmpty: false, emialNotEmpty: false, wesiteDeepExtract: false, ...options }
  const onChange = vi.fn()
  const table = createFakeTable()
  return { switches, onChange, table, records: createRecords({ options: switches, mine, table, onChange }) }
}

const idsOf = (table) => table.rows.map((r) => [r.no, r.id])

beforeEach(() => vi.spyOn(console, 'log').mockImplementation(() => {}))
afterEach(() => vi.restoreAllMocks())

describe('records handler', () => {
  it('builds the row from the record', () => {
    const record = {
      id: 7, name: 'Cafe', address: 'Main St', lat: 55.7, lng: '37.6', country: 'RU', city: 'Moscow',
      href: 'https://maps.example/7', score: 4.5, tel: ['+1', '+2'], website: 'https://cafe.example',
      label: 'Cafe', keyword: 'coffee', source: 'Yandex地图', telegram: ['https://t.me/cafe'],
    }
    expect(toRow(record)).toEqual({
      source: 'Yandex地图', country: 'RU', city: 'Moscow', keyword: 'coffee', name: 'Cafe',
      phone: '+1,+2', email: '', telegram: 'https://t.me/cafe', viber: '', whatsapp: '', social: '',
      address: 'Main St', label: 'Cafe', score: 4.5, website: 'https://cafe.example',
      lat: 55.7, lng: '37.6', link: 'https://maps.example/7', id: 7,
    })
  })

  it('sends the store texts and numbers as they are, and anything else as the text export writes', () => {
    const row = toRow({ id: 5, name: 'Caf\uD800é', score: true, label: { a: 1 }, keyword: [1, [2, 3]], lat: '52.5', lng: 13.4 })
    const entry = storeEntry(row, {
      key: idKey(5), numbers: [{ number: '+4930123', kind: '固话' }], placeNumbers: ['+4930123'], seq: 9,
    })
    const value = (field) => entry.values[ROW_FIELDS.indexOf(field)]
    expect([value('id'), value('name'), value('score'), value('label'), value('keyword'), value('source')])
      .toEqual([5, 'Caf\uFFFDé', 'true', '[object Object]', '1,2,3', null])
    expect(entry).toMatchObject({
      key: '#5', numbers: [['+4930123', '固话']], placeNumbers: ['+4930123'], name: 'cafe', place: [52.5, 13.4], handled: [9],
    })
    // Without usable coordinates a row is not told by its name.
    expect(storeEntry(toRow({ name: 'Cafe', lat: '' }), { key: '', numbers: [], placeNumbers: [] }))
      .toMatchObject({ name: '', place: [], handled: [] })
  })

  it('reads a row of the store back as the page built it', () => {
    const values = [3, ...ROW_FIELDS.map((field) => (field === 'name' ? 'Cafe' : null)), '+4930123,12 34', '固话,', 1]
    expect(rowFromStore(values)).toMatchObject({
      no: 3, name: 'Cafe', id: undefined, duplicateOf: 1,
      numbers: [{ number: '+4930123', kind: '固话' }, { number: '12 34', kind: '' }],
    })
    values[values.length - 3] = ''
    expect(rowFromStore(values).numbers).toEqual([])
  })

  it('keys ids as text, 5 matching "5", with one key for every record without id', () => {
    expect(idKey(5)).toBe(idKey('5'))
    expect(idKey(undefined)).toBe(idKey(null))
    expect(new Set([idKey(''), idKey(null), idKey('null'), idKey(undefined)]).size).toBe(3)
  })

  it('appends rows numbered by the store and drops duplicates until cleared', async () => {
    const { records, table } = setup()
    expect(await records.handle(message({ id: '5', name: 'a', tel: [] }))).toBe(1)
    expect(await records.handle(message({ id: 5, name: 'b', tel: [] }))).toBe(null)
    await records.handle(message({ id: 6, name: 'c', tel: [] }))
    expect(table.rows.map((r) => [r.no, r.name])).toEqual([[1, 'a'], [2, 'c']])
    expect(console.log).toHaveBeenCalledTimes(2)
    expect(console.log).toHaveBeenCalledWith('收到子窗口消息:' + message({ id: '5', name: 'a', tel: [] }))
    table.clear()
    await records.handle(message({ id: 5, name: 'b', tel: [] }))
    expect(table.rows.map((r) => [r.no, r.name])).toEqual([[1, 'b']])
  })

  it('logs an oversized payload cut, and keeps the whole record in its row', async () => {
    const { records, table } = setup()
    const name = 'x'.repeat(LOGGED_PAYLOAD_CHARS)
    const payload = message({ id: 'big', name, tel: [] })
    await records.handle(payload)
    expect(table.rows[0].name).toBe(name)
    expect(console.log).toHaveBeenCalledWith(
      `收到子窗口消息:${payload.slice(0, LOGGED_PAYLOAD_CHARS)}…(共 ${payload.length} 字符)`,
    )
  })

  it.each([
    ['a payload that is not JSON', 'not json'],
    ['another kind of message', JSON.stringify({ id: 'other', data: { id: 1 } })],
    ['a message without a record', JSON.stringify({ id: 'website' })],
    ['a record the filter drops', message({ id: 2, tel: [] })],
    ['a record already in the table', message({ id: 'kept', tel: ['1'] })],
  ])('drops %s and reports its relay handled once', async (_, payload) => {
    const { records, table } = setup({ telNotEmpty: true })
    await records.handle(message({ id: 'kept', tel: ['1'] }))
    expect(await records.handle(payload, 41)).toBe(null)
    expect(table.rows).toHaveLength(1)
    expect(table.handledSeqs).toEqual([41])
  })

  it('hands the relay of an appended record to its append', async () => {
    const { records, table } = setup()
    await records.handle(message({ id: 1 }), 7)
    expect(table.entries[0].handled).toEqual([7])
    expect(table.handledSeqs).toEqual([7])
  })

  it('leaves the relay unhandled when the append fails', async () => {
    const { records, table } = setup()
    table.append = async () => { throw new Error('disk full') }
    await expect(records.handle(message({ id: 1 }), 7)).rejects.toThrow('disk full')
    expect(table.handledSeqs).toEqual([])
    expect(console.log).not.toHaveBeenCalled()
  })

  it('drops records without an id after the first one', async () => {
    const { records, table } = setup()
    await records.handle(message({ name: 'a' }))
    await records.handle(message({ name: 'b' }))
    expect(table.rows.map((r) => r.name)).toEqual(['a'])
  })

  it('filters without leaving a seen id, reading the switches as records arrive', async () => {
    const { records, switches, table } = setup({ telNotEmpty: true })
    await records.handle(message({ id: 1, tel: [] }))
    expect(table.rows).toEqual([])
    switches.telNotEmpty = false
    await records.handle(message({ id: 1, tel: [] }))
    expect(table.rows).toHaveLength(1)

    switches.emialNotEmpty = true
    await records.handle(message({ id: 2, tel: ['1'] }))
    expect(table.rows).toHaveLength(1)
  })

  it('mines the web site first, so a mined e-mail passes the e-mail filter', async () => {
    const mine = vi.fn(async (record) => { record.email = ['info@cafe.example'] })
    const { records, table } = setup({ emialNotEmpty: true, wesiteDeepExtract: true }, mine)
    await records.handle(message({ id: 1, website: 'https://cafe.example', tel: [] }))
    await records.handle(message({ id: 2, tel: [] }))
    expect(mine).toHaveBeenCalledTimes(1)
    expect(table.rows.map((r) => [r.id, r.email])).toEqual([[1, 'info@cafe.example']])
  })

  it('does not mine a record whose id the store already holds', async () => {
    const mine = vi.fn(async () => {})
    const { records, table } = setup({ wesiteDeepExtract: true }, mine)
    await records.handle(message({ id: 1 }))
    expect(await records.handle(message({ id: '1', website: 'https://cafe.example' }), 3)).toBe(null)
    expect(mine).not.toHaveBeenCalled()
    expect(table.handledSeqs).toEqual([3])
  })

  it('lets a record without a web site overtake one being mined', async () => {
    const miner = controlledMiner({ email: ['a@b.example'] })
    const { records, table } = setup({ wesiteDeepExtract: true }, miner.mine)
    const first = records.handle(message({ id: 1, website: 'https://a.example' }))
    await records.handle(message({ id: 2 }))
    await miner.finishNext()
    await first
    expect(idsOf(table)).toEqual([[1, 2], [2, 1]])
  })

  it('adds one row when the same record arrives twice during mining', async () => {
    const miner = controlledMiner()
    const { records, table } = setup({ wesiteDeepExtract: true }, miner.mine)
    const first = records.handle(message({ id: 1, website: 'https://a.example' }), 1)
    const second = records.handle(message({ id: 1, website: 'https://a.example' }), 2)
    await miner.finishNext()
    await miner.finishNext()
    expect(await Promise.all([first, second])).toEqual([1, null])
    expect(table.rows).toHaveLength(1)
    expect(console.log).toHaveBeenCalledTimes(1)
    expect(table.handledSeqs.sort()).toEqual([1, 2])
  })

  it('adds a record mined across a clear as row 1 of the emptied table', async () => {
    const miner = controlledMiner()
    const { records, table } = setup({ wesiteDeepExtract: true }, miner.mine)
    await records.handle(message({ id: 1 }))
    await records.handle(message({ id: 2 }))
    const mined = records.handle(message({ id: 3, website: 'https://a.example' }))
    await vi.waitFor(() => expect(miner.mine).toHaveBeenCalled())
    table.clear()
    await miner.finishNext()
    expect(await mined).toBe(1)
    expect(idsOf(table)).toEqual([[1, 3]])
  })

  it('counts the records waiting for their web site, failed ones included, until they are handled', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const pending = []
    const mine = vi.fn(() => new Promise((resolve, reject) => pending.push({ resolve, reject })))
    const { records, onChange, table } = setup({ wesiteDeepExtract: true }, mine)
    const handled = [1, 2, 3].map((id) => records.handle(message({ id, website: `https://${id}.example` })))
    await records.handle(message({ id: 4 }))
    await vi.waitFor(() => expect(pending).toHaveLength(3))
    expect([records.waiting, table.rows.length]).toEqual([3, 1])
    pending[0].reject(new Error('请求失败'))
    pending[1].resolve()
    await Promise.all(handled.slice(0, 2))
    expect([records.waiting, table.rows.length]).toEqual([1, 3])
    pending[2].resolve()
    await handled[2]
    expect(records.waiting).toBe(0)
    expect(onChange).toHaveBeenCalledTimes(6)
  })

  it('adds the record when the miner fails anyway', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {})
    const { records, table } = setup({ wesiteDeepExtract: true }, vi.fn(async () => { throw new Error('boom') }))
    await records.handle(message({ id: 1, website: 'https://a.example' }))
    expect(table.rows).toHaveLength(1)
  })
})

describe('counter', () => {
  it.each([[0, '0'], [999, '999'], [1234, '1,234'], [100000, '100,000'], [1234567, '1,234,567']])(
    '%i -> %s', (count, text) => expect(formatCount(count)).toBe(text))
})

describe('name label', () => {
  it.each([[undefined, 'N/A'], [null, 'N/A'], ['', 'N/A'], ['Cafe', 'Cafe'], [0, '0']])(
    '%s -> %s', (name, label) => expect(nameLabel(name)).toBe(label))
})

describe('rendering a burst', () => {
  // A clock, frames and timers that the test runs.
  function rendering(intervalMs) {
    const clock = { ms: 0 }
    const frames = []
    const timers = []
    const render = vi.fn()
    const schedule = coalescedRender(render, {
      intervalMs,
      now: () => clock.ms,
      later: (callback, ms) => timers.push({ at: clock.ms + ms, callback }),
      requestFrame: (callback) => frames.push(callback),
    })
    const runFrames = () => frames.splice(0).forEach((frame) => frame())
    const runTimersUntil = (ms) => {
      clock.ms = ms
      for (const timer of timers.filter((timer) => timer.at <= ms)) {
        timers.splice(timers.indexOf(timer), 1)
        timer.callback()
      }
    }
    return { clock, frames, timers, render, schedule, runFrames, runTimersUntil }
  }

  it('renders once per frame however many notices come', () => {
    const { frames, render, schedule, runFrames } = rendering(0)
    for (let i = 0; i < 1000; i++) schedule()
    expect(frames).toHaveLength(1)
    runFrames()
    expect(render).toHaveBeenCalledTimes(1)
    schedule()
    expect(frames).toHaveLength(1)
  })

  it('renders a stream of notices once per interval, and a notice after a quiet spell in the next frame', () => {
    const { clock, frames, timers, render, schedule, runFrames, runTimersUntil } = rendering(100)
    schedule()
    runFrames()
    expect(render).toHaveBeenCalledTimes(1)
    // Notices through the next 100 ms wait for its end, then for a frame.
    for (clock.ms = 10; clock.ms < 100; clock.ms += 10) schedule()
    expect(frames).toHaveLength(0)
    expect(timers.map((timer) => timer.at)).toEqual([100])
    runTimersUntil(100)
    expect(render).toHaveBeenCalledTimes(1)
    clock.ms = 116
    runFrames()
    expect(render).toHaveBeenCalledTimes(2)
    // Quiet since: the next notice asks for a frame at once.
    clock.ms = 500
    schedule()
    expect(timers).toHaveLength(0)
    runFrames()
    expect(render).toHaveBeenCalledTimes(3)
  })
})

describe('handling a burst in short tasks', () => {
  // A clock that each item advances by `itemMs`, and turns run by the test.
  function queued(itemMs) {
    let clock = 0
    const turns = []
    const done = []
    const push = inShortTasks((item) => { done.push(item); clock += itemMs }, {
      budgetMs: 10, now: () => clock, nextTurn: (run) => turns.push(run),
    })
    const runTurn = () => { const tasks = []; turns.splice(0).forEach((run) => { const before = done.length; run(); tasks.push(done.length - before) }); return tasks }
    return { push, runTurn, done, turns }
  }

  it.each([
    ['cheap items', 1, 25, [10, 10, 5]],
    ['items of 4 ms', 4, 7, [3, 3, 1]],
    ['items longer than the budget', 30, 3, [1, 1, 1]],
  ])('runs %s in order, one task of about the budget per turn', (_, itemMs, count, tasks) => {
    const { push, runTurn, done, turns } = queued(itemMs)
    for (let i = 0; i < count; i++) push(i)
    expect(turns).toHaveLength(1)
    expect(done).toEqual([])
    const sizes = []
    while (turns.length > 0) sizes.push(...runTurn())
    expect(sizes).toEqual(tasks)
    expect(done).toEqual(Array.from({ length: count }, (_, i) => i))
  })

  it('takes items that arrive between tasks after the ones already queued', () => {
    const { push, runTurn, done, turns } = queued(4)
    for (let i = 0; i < 5; i++) push(i)
    runTurn()
    push('late')
    expect(turns).toHaveLength(1)
    while (turns.length > 0) runTurn()
    expect(done).toEqual([0, 1, 2, 3, 4, 'late'])
    push('again')
    runTurn()
    expect(done.at(-1)).toBe('again')
  })
})


describe('a burst through the records handler', () => {
  // Every row sent to the store costs 1 ms of a fake clock, so a task of
  // 10 ms holds about 10 rows. A handler that sent its records after its
  // task (in promise continuations) would send the whole burst in one task.
  it.each([[100], [2000]])('sends a bounded number of rows per task, in order, with %i records', async (size) => {
    let clock = 0
    const table = createFakeTable()
    const append = table.append
    const sent = []
    table.append = (entry) => {
      clock += 1
      sent.push(entry.values[ROW_FIELDS.indexOf('id')])
      return append(entry)
    }
    const records = createRecords({ options: {}, mine: async () => {}, table })
    await records.handle(message({ id: 'first', tel: ['+44 20 7946 0000'] }))
    const turns = []
    const push = inShortTasks((payload) => records.handle(payload), {
      budgetMs: 10, now: () => clock, nextTurn: (run) => turns.push(run),
    })
    for (let i = 0; i < size; i++) push(message({ id: i, source: 'Yell黄页', tel: [`020 7946 ${String(i).padStart(4, '0')}`] }))
    const perTask = []
    while (turns.length > 0) {
      const before = sent.length
      turns.shift()()
      perTask.push(sent.length - before)
      await new Promise((resolve) => setTimeout(resolve))
    }
    expect(Math.max(...perTask)).toBe(10)
    expect(sent).toEqual(['first', ...Array.from({ length: size }, (_, i) => i)])
    await vi.waitFor(() => expect(table.rows).toHaveLength(size + 1))
    expect(table.rows.at(-1).numbers[0].kind).toBe('固话')
  })
})

describe('rows handed on as they come (the e-mail domain check)', () => {
  it('are the rows appended, after mining; never a dropped record', async () => {
    const onAppended = vi.fn()
    const miner = controlledMiner({ email: ['sales@mined.example'] })
    const switches = { telNotEmpty: true, emialNotEmpty: false, wesiteDeepExtract: true }
    const table = createFakeTable()
    const records = createRecords({ options: switches, mine: miner.mine, table, onAppended })
    await records.handle(message({ id: 'old', tel: ['1'], email: ['a@old.example'] }))
    const mined = records.handle(message({ id: 1, tel: ['1'], website: 'https://shop.example/' }))
    await records.handle(message({ id: 2, tel: [], email: ['b@filtered.example'] }))
    await records.handle(message({ id: 'old', tel: ['1'], email: ['c@again.example'] }))
    expect(onAppended.mock.calls.map(([row]) => row.email)).toEqual(['a@old.example'])
    await miner.finishNext()
    await mined
    expect(onAppended.mock.calls.map(([row]) => [row.no, row.email])).toEqual([[1, 'a@old.example'], [2, 'sales@mined.example']])
  })
})
