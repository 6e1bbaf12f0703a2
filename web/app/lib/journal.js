// The main page's side of the host's record journal: the table's changes go
// to the host in batches, and at start the table comes back from it.

// A failed report is tried again after this long, or with the next change.
export const RETRY_MS = 5000

function emptyBatch() {
  return { cleared: false, rows: new Map(), handled: [] }
}

// `later` came after `earlier`: a clear in `later` drops the rows before it.
function merged(earlier, later) {
  if (later.cleared) return { ...later, handled: [...earlier.handled, ...later.handled] }
  const rows = new Map(earlier.rows)
  for (const [no, row] of later.rows) rows.set(no, row)
  return { cleared: earlier.cleared, rows, handled: [...earlier.handled, ...later.handled] }
}

function isEmpty(batch) {
  return !batch.cleared && batch.rows.size === 0 && batch.handled.length === 0
}

// Lone surrogates cannot cross to the host as JSON text; they become U+FFFD,
// as the host does with text that is not valid UTF-8. Checking first spares
// a copy of every text (megabytes for an oversized record).
const wellFormed = (key, value) => (typeof value === 'string' && !value.isWellFormed() ? value.toWellFormed() : value)
// JSON.stringify writes a lone surrogate, and only a lone surrogate, as an
// escape of this form (a literal backslash before "ud800" also matches and
// merely costs a second pass). Most rows hold none and are encoded once.
const SURROGATE_ESCAPE = /\\ud[89a-f][0-9a-f]{2}/

// A row travels as its JSON text, which the host keeps as it is. Rows are
// encoded as they are appended, by the task that appends them, so that a
// report of thousands of rows costs no long task when it is sent.
function rowJson(row) {
  const json = JSON.stringify(row)
  return SURROGATE_ESCAPE.test(json) ? JSON.stringify(row, wellFormed) : json
}

function encoded(batch) {
  return { cleared: batch.cleared, rows: [...batch.rows], handled: batch.handled }
}

// Collects the table's changes (the `journal` of createRecords) and sends
// them with send(report) once the current burst of events is handled, one
// report at a time, so that the host applies them in order. A report that
// fails is merged into the next one; onFailure(error) hears of each failure.
// A report of appended rows waits for whenShown(callback), which calls back
// once the rows are on the screen; a clear goes at once, so that closing
// the program right after it cannot bring the rows back.
export function createJournalReports({
  send,
  onFailure,
  later = (callback, ms) => setTimeout(callback, ms),
  whenShown = (callback) => callback(),
}) {
  let batch = emptyBatch()
  let sending = false
  let scheduled = false
  let stopped = false

  function schedule(ms = 0) {
    if (scheduled || sending || stopped || isEmpty(batch)) return
    scheduled = true
    later(() => (batch.rows.size > 0 && !batch.cleared ? whenShown(flush) : flush()), ms)
  }

  async function flush() {
    scheduled = false
    if (sending || stopped || isEmpty(batch)) return
    const report = batch
    batch = emptyBatch()
    sending = true
    let retryIn = 0
    try {
      await send(encoded(report))
    } catch (error) {
      batch = merged(report, batch)
      retryIn = RETRY_MS
      onFailure(error)
    }
    sending = false
    schedule(retryIn)
  }

  return {
    appended(row) {
      batch.rows.set(row.no, rowJson(row))
      schedule()
    },
    cleared() {
      batch = { cleared: true, rows: new Map(), handled: batch.handled }
      schedule()
    },
    handled(seq) {
      batch.handled.push(seq)
      schedule()
    },
    // When the host keeps no journal: nothing is sent any more.
    stop() {
      stopped = true
    },
  }
}

// Connects the records handler to the relays: the listener goes in first, so
// nothing relayed from then on is missed; then the table comes back from the
// journal, then the relays it holds that were never handled go through the
// handler (filters and mining included), then the events that arrived in the
// meantime. A relay that came both ways is handled once.
// restore() answers { rows, relays: [{ seq, payload }], kept, notice, recovered }.
// Resolves with that answer and the number of rows it brought back.
// `handle` takes the live relays (by default the records handler itself).
export async function connectRecords({ records, reports, listen, restore, handle = records.handle }) {
  let waiting = []
  let restoredSeqs = new Set()
  const deliver = (event) => {
    if (!restoredSeqs.has(event.seq)) handle(event.payload, event.seq)
  }
  await listen('call-event', (event) => (waiting ? waiting.push(event) : deliver(event))).catch((error) =>
    console.error('订阅 call-event 失败:', error),
  )
  let journal
  try {
    journal = await restore()
    if (!Array.isArray(journal?.rows) || !Array.isArray(journal?.relays)) throw new Error(`unexpected answer ${journal}`)
  } catch (error) {
    console.error('读取记录日志失败:', error)
    journal = { rows: [], relays: [], kept: false }
  }
  if (!journal.kept) reports.stop()
  records.restore(journal.rows)
  restoredSeqs = new Set(journal.relays.map((relay) => relay.seq))
  await Promise.allSettled(journal.relays.map((relay) => records.handle(relay.payload, relay.seq)))
  const restored = records.rows.length
  const arrived = waiting
  waiting = null
  arrived.forEach(deliver)
  return { ...journal, restored }
}

// What the user is told once the table is back, as [type, text] pairs.
export function restoreMessages({ restored, notice, recovered }) {
  const messages = []
  if (recovered) messages.push(['warning', '主窗口页面意外终止，已重新载入'])
  if (notice?.kind === 'moved_aside')
    messages.push(['error', `记录日志无法使用（${notice.reason}），已移到 ${notice.file}，表格从空开始`])
  if (notice?.kind === 'other_instance')
    messages.push(['warning', `另一个 Tovrello 正在运行，本窗口的记录保存在 ${notice.file}`])
  if (notice?.kind === 'unavailable')
    messages.push(['error', `记录日志不可用（${notice.reason}），本次采集的记录不会保存`])
  if (restored > 0) messages.push(['success', `已恢复上次的 ${restored} 条记录`])
  return messages
}
