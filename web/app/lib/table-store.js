// The main page's side of the host's records store: the table's commands,
// and the start, which hands the relays the page never handled to the
// records handler.

// The store's commands through `invoke` (host.js). Dropped relays are
// reported in one call per turn of the event loop; one that is not
// reported comes back at the next start and is dropped again.
export function createTableStore(invoke, later = (callback) => setTimeout(callback)) {
  let handled = []
  function sendHandled() {
    const seqs = handled
    handled = []
    invoke('relays_handled', { seqs }).catch((error) => console.error('记录存储写入失败:', error))
  }
  return {
    seen: (key) => invoke('table_seen', { key }),
    append: (entry) => invoke('table_append', entry),
    handled(seq) {
      if (handled.length === 0) later(sendHandled)
      handled.push(seq)
    },
    clear: () => invoke('table_clear'),
    rows: (first, count) => invoke('table_rows', { first, count }),
  }
}

// Connects the records handler to the relays: the listener goes in first, so
// nothing relayed from then on is missed; then the store says how many rows
// it holds and which relays were never handled, which go through the
// handler (filters and mining included), then the events that arrived in
// the meantime. A relay that came both ways is handled once.
// restore() answers { count, relays: [{ seq, payload }], kept, notice, recovered }.
// Resolves with that answer and the number of rows the table holds once the
// relays are handled (`restored`).
// `handle` takes the live relays (by default the records handler itself).
export async function connectRecords({ records, listen, restore, handle = records.handle }) {
  let waiting = []
  let restoredSeqs = new Set()
  const deliver = (event) => {
    if (!restoredSeqs.has(event.seq)) handle(event.payload, event.seq)
  }
  await listen('call-event', (event) => (waiting ? waiting.push(event) : deliver(event))).catch((error) =>
    console.error('订阅 call-event 失败:', error),
  )
  let answer
  try {
    answer = await restore()
    if (!Number.isInteger(answer?.count) || !Array.isArray(answer?.relays)) throw new Error(`unexpected answer ${answer}`)
  } catch (error) {
    console.error('读取记录存储失败:', error)
    answer = { count: 0, relays: [], kept: false }
  }
  restoredSeqs = new Set(answer.relays.map((relay) => relay.seq))
  const numbers = await Promise.allSettled(answer.relays.map((relay) => records.handle(relay.payload, relay.seq)))
  const restored = Math.max(answer.count, ...numbers.map((settled) => settled.value ?? 0))
  const arrived = waiting
  waiting = null
  arrived.forEach(deliver)
  return { ...answer, restored }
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
