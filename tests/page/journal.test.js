import { describe, it, expect, vi, beforeEach } from 'vitest'
import { createRecords } from '../../web/app/lib/records.js'
import { RETRY_MS, connectRecords, createJournalReports, restoreMessages } from '../../web/app/lib/journal.js'

const message = (data) => JSON.stringify({ id: 'website', data })
const row = (no, extra = {}) => ({ no, id: no, name: `r${no}`, ...extra })
const settle = () => new Promise((resolve) => setTimeout(resolve))

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

// Reports whose sends finish when the test says so, and whose timers run by hand.
function reporter({ whenShown } = {}) {
  const sent = []
  const timers = []
  const onFailure = vi.fn()
  const reports = createJournalReports({
    send: (report) => new Promise((resolve, reject) => sent.push({ report, resolve, reject })),
    onFailure,
    later: (callback, ms) => timers.push({ callback, ms }),
    whenShown,
  })
  const runTimers = async () => {
    const due = timers.splice(0)
    for (const timer of due) timer.callback()
    await settle()
    return due.map((timer) => timer.ms)
  }
  return { reports, sent, timers, runTimers, onFailure }
}

describe('journal reports', () => {
  it('sends a burst as one report, rows as their JSON text', async () => {
    const { reports, sent, runTimers } = reporter()
    reports.appended(row(1))
    reports.handled(10)
    reports.appended(row(2, { lat: 55.75, phone: '' }))
    reports.handled(11)
    expect(await runTimers()).toEqual([0])
    expect(sent).toHaveLength(1)
    const { cleared, rows, handled } = sent[0].report
    expect([cleared, handled]).toEqual([false, [10, 11]])
    expect(rows.map(([no, text]) => [no, JSON.parse(text)])).toEqual([[1, row(1)], [2, row(2, { lat: 55.75, phone: '' })]])
  })

  it('keeps one report in flight and sends what came meanwhile after it', async () => {
    const { reports, sent, runTimers } = reporter()
    reports.appended(row(1))
    await runTimers()
    reports.appended(row(2))
    reports.cleared()
    reports.appended(row(1, { name: 'after clear' }))
    expect(await runTimers()).toEqual([])
    sent[0].resolve(null)
    await settle()
    expect(await runTimers()).toEqual([0])
    expect(sent).toHaveLength(2)
    expect(sent[1].report.cleared).toBe(true)
    expect(sent[1].report.rows.map(([, text]) => JSON.parse(text).name)).toEqual(['after clear'])
  })

  it.each([
    ['rows changed after the failure win', [(r) => r.appended(row(1, { name: 'changed' }))], false, ['changed', 'r2']],
    ['a clear after the failure drops the failed rows', [(r) => r.cleared(), (r) => r.appended(row(1, { name: 'new' }))],
      true, ['new']],
  ])('merges a failed report into the next one: %s', async (_, changes, cleared, names) => {
    const { reports, sent, runTimers, onFailure } = reporter()
    reports.appended(row(1))
    reports.appended(row(2))
    reports.handled(5)
    await runTimers()
    for (const change of changes) change(reports)
    reports.handled(6)
    sent[0].reject('database or disk is full')
    await settle()
    expect(onFailure).toHaveBeenCalledWith('database or disk is full')
    expect(await runTimers()).toEqual([RETRY_MS])
    const retried = sent[1].report
    expect(retried.cleared).toBe(cleared)
    expect(retried.rows.map(([, text]) => JSON.parse(text).name)).toEqual(names)
    expect(retried.handled).toEqual([5, 6])
  })

  it('sends lone surrogates as U+FFFD, so the text is valid JSON for the host', async () => {
    const { reports, sent, runTimers } = reporter()
    reports.appended(row(1, { name: 'bad \ud800 text \ud83d\ude00' }))
    await runTimers()
    const [[, text]] = sent[0].report.rows
    expect(text).not.toMatch(/\\ud800/)
    expect(JSON.parse(text).name).toBe('bad \ufffd text \ud83d\ude00')
  })

  it.each([
    ['rows wait until they are shown', [(r) => r.appended(row(1))], false],
    ['a clear goes at once', [(r) => r.appended(row(1)), (r) => r.cleared()], true],
    ['handled relays alone go at once', [(r) => r.handled(3)], true],
  ])('reports: %s', async (_, changes, sentAtOnce) => {
    const shown = []
    const { reports, sent, runTimers } = reporter({ whenShown: (callback) => shown.push(callback) })
    for (const change of changes) change(reports)
    await runTimers()
    expect(sent.length).toBe(sentAtOnce ? 1 : 0)
    for (const callback of shown.splice(0)) callback()
    expect(sent).toHaveLength(1)
  })

  it('sends nothing once stopped', async () => {
    const { reports, sent, timers } = reporter()
    reports.stop()
    reports.appended(row(1))
    reports.handled(1)
    expect([timers, sent]).toEqual([[], []])
  })
})

// A host whose journal answer comes when the test says so.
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
    answer: (journal) => answer.resolve({ kept: true, notice: null, recovered: false, ...journal }),
    fail: (error) => answer.reject(error),
    resolveWith: (value) => answer.resolve(value),
  }
  return host
}

function page(options = {}, mine = vi.fn(async () => {})) {
  const journal = { appended: vi.fn(), cleared: vi.fn(), handled: vi.fn(), stop: vi.fn() }
  const switches = { telNotEmpty: false, emialNotEmpty: false, wesiteDeepExtract: false, ...options }
  const records = createRecords({ options: switches, mine, journal })
  return { records, journal }
}

describe('connecting the table to the relays', () => {
  it('restores the rows, then the unhandled relays, then what arrived meanwhile, each relay once', async () => {
    const host = fakeHost()
    const { records, journal } = page()
    const connected = connectRecords({ records, reports: journal, listen: host.listen, restore: host.restore })
    await settle()
    expect(host.listen).toHaveBeenCalledBefore(host.restore)
    host.relay(message({ id: 'live' }), 12)
    host.relay(message({ id: 'pending 2' }), 11)
    host.answer({
      rows: [{ no: 1, id: 'saved' }],
      relays: [{ seq: 10, payload: message({ id: 'pending 1' }) }, { seq: 11, payload: message({ id: 'pending 2' }) }],
    })
    const journalState = await connected
    host.relay(message({ id: 'pending 1' }), 10)
    host.relay(message({ id: 'later' }), 13)
    await settle()
    expect(records.rows.map((r) => [r.no, r.id])).toEqual([
      [1, 'saved'], [2, 'pending 1'], [3, 'pending 2'], [4, 'live'], [5, 'later'],
    ])
    expect(journalState.restored).toBe(3)
    expect(journal.handled.mock.calls.map(([seq]) => seq).sort()).toEqual([10, 11, 12, 13])
    expect(journal.stop).not.toHaveBeenCalled()
  })

  it('passes unhandled relays through the switches and the miner', async () => {
    const host = fakeHost()
    const mine = vi.fn(async (record) => { record.email = ['info@a.example'] })
    const { records } = page({ emialNotEmpty: true, wesiteDeepExtract: true }, mine)
    const connected = connectRecords({ records, reports: { stop() {} }, listen: host.listen, restore: host.restore })
    await settle()
    host.answer({
      rows: [],
      relays: [
        { seq: 1, payload: message({ id: 'no mail', tel: ['1'] }) },
        { seq: 2, payload: message({ id: 'site', website: 'https://a.example' }) },
      ],
    })
    await connected
    expect(mine).toHaveBeenCalledTimes(1)
    expect(records.rows.map((r) => [r.id, r.email])).toEqual([['site', 'info@a.example']])
  })

  it.each([
    ['the restore fails', (host) => host.fail('no journal')],
    ['the host answers nothing', (host) => host.resolveWith(null)],
  ])('starts empty without reports when %s, and still takes relays', async (_, answerOf) => {
    const host = fakeHost()
    const { records, journal } = page()
    const connected = connectRecords({ records, reports: journal, listen: host.listen, restore: host.restore })
    await settle()
    host.relay(message({ id: 'meanwhile' }))
    answerOf(host)
    expect((await connected).restored).toBe(0)
    host.relay(message({ id: 'after' }))
    await settle()
    expect(records.rows.map((r) => r.id)).toEqual(['meanwhile', 'after'])
    expect(journal.stop).toHaveBeenCalled()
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
  ])('%j', (journal, messages) => expect(restoreMessages(journal)).toEqual(messages))
})
