// The records page in jsdom with a fake host holding the store: what the
// page fetches and re-renders, at start and while records keep arriving.
import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import RecordsPage from '../../web/app/components/RecordsPage.vue'
import { MARGIN_ROWS, REFRESH_MS } from '../../web/app/lib/table-view.js'
import { ROW_FIELDS } from '../../web/app/lib/records.js'

const payload = (i) => JSON.stringify({ id: 'website', data: { id: `r${i}`, name: `Shop ${i}`, tel: ['1'] } })
const storedRow = (no, name) => [no, ...ROW_FIELDS.map((field) => (field === 'name' ? name : field === 'id' ? `s${no}` : null)), '', '', null]

let app
let handlers
let host

// The store as the host keeps it: `count` rows at start; each commit tells
// the page the number of rows, once per turn.
function fakeHost(count) {
  const rows = Array.from({ length: count }, (_, i) => storedRow(i + 1, `Stored ${i + 1}`))
  const keys = new Set(rows.map((row) => `#${row.at(ROW_FIELDS.indexOf('id') + 1)}`))
  let told = false
  const tell = () => {
    if (told) return
    told = true
    setTimeout(() => {
      told = false
      handlers['rows-changed']?.({ payload: { count: rows.length } })
    })
  }
  const commands = {
    table_restore: () => ({ count: rows.length, relays: [], kept: true, notice: null, recovered: false }),
    table_rows: ({ first, count: wanted }) => rows.slice(first - 1, first - 1 + wanted),
    table_append: ({ key, values }) => {
      if (keys.has(key)) return { no: null, duplicateOf: null }
      keys.add(key)
      rows.push([rows.length + 1, ...values, '', '', null])
      tell()
      return { no: rows.length, duplicateOf: null }
    },
    table_clear: () => {
      rows.length = 0
      keys.clear()
      tell()
      return null
    },
  }
  return {
    rows,
    calls: [],
    invoke(command, args) {
      this.calls.push([command, args])
      return Promise.resolve(commands[command]?.(args) ?? null)
    },
  }
}

async function mountPage({ painted = true, stored = 0 } = {}) {
  host = fakeHost(stored)
  handlers = {}
  vi.stubGlobal('__HOST_IPC__', {
    invoke: (command, args) => host.invoke(command, args),
    listen: async (event, handler) => { handlers[event] = handler },
  })
  // No service answers here.
  vi.stubGlobal('fetch', async () => { throw new TypeError('offline') })
  const root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp({ render: () => h(RecordsPage) })
  app.use(createPinia())
  app.mount(root)
  await nextTick()
  // The table and the dialogs come after the first paint.
  if (painted) await frame()
}

// Delivers records as the host does, in one go, and waits until the store
// has them all.
async function send(from, to) {
  const rows = host.rows.length + (to - from)
  for (let i = from; i < to; i++) handlers['call-event']({ payload: payload(i) })
  while (host.rows.length < rows) await new Promise((resolve) => setImmediate(resolve))
}

async function frame(ms = 16) {
  vi.advanceTimersByTime(ms)
  await nextTick()
  await new Promise((resolve) => setImmediate(resolve))
  await nextTick()
}

// The page shows what arrived at most once per REFRESH_MS, in a frame.
const refresh = () => frame(REFRESH_MS + 16)

const counter = () => document.querySelector('.counter')?.textContent.replace(/\D/g, '')
const shownNames = () => [...document.querySelectorAll('.el-table-v2__row .cell-link')].map((cell) => cell.textContent.trim())
const fetches = () => host.calls.filter(([command]) => command === 'table_rows').map(([, args]) => args)

// jsdom lays nothing out; the table's sizer reports a body twenty rows high
// (and a header row).
const ROWS_IN_VIEW = 20

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'performance', 'setTimeout', 'clearTimeout', 'Date'] })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.stubGlobal('ResizeObserver', class {
    constructor(callback) { this.callback = callback }
    observe(target) {
      if (!target.classList.contains('el-auto-resizer')) return
      this.callback([{ target, contentRect: { width: 1000, height: 30 * (ROWS_IN_VIEW + 1) } }])
    }
    unobserve() {}
    disconnect() {}
  })
})

afterEach(() => {
  app.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('records page on a store', () => {
  it('starts with the counter and the first screen from the store, fetching the rows around the view only', async () => {
    await mountPage({ stored: 100_000 })
    for (let i = 0; i < 5; i++) await frame()
    expect(counter()).toBe('100000')
    expect(shownNames().slice(0, 3)).toEqual(['Stored 1', 'Stored 2', 'Stored 3'])
    expect(fetches().length).toBeGreaterThan(0)
    for (const { count } of fetches()) expect(count).toBeLessThanOrEqual(ROWS_IN_VIEW + 2 * MARGIN_ROWS + 1)
  })

  it('follows a burst out of view with the counter, at most once per refresh, fetching no rows', async () => {
    await mountPage({ stored: 1000 })
    for (let i = 0; i < 5; i++) await frame()
    const fetched = fetches().length
    await send(0, 300)
    await refresh()
    await refresh()
    expect(counter()).toBe('1300')
    expect(fetches()).toHaveLength(fetched)
    expect(shownNames()[0]).toBe('Stored 1')
  })

  it('shows rows as they arrive while the end of the table is in view', async () => {
    await mountPage()
    await frame()
    for (let i = 0; i < 3; i++) {
      await send(2 * i, 2 * i + 2)
      await refresh()
      await refresh()
      expect(shownNames()).toEqual(Array.from({ length: 2 * i + 2 }, (_, k) => `Shop ${k}`))
    }
    expect(host.calls.filter(([command]) => command === 'table_append')).toHaveLength(6)
  })

  it('empties the table at once on a clear, and numbers from 1 again', async () => {
    await mountPage({ stored: 50 })
    for (let i = 0; i < 5; i++) await frame()
    const clear = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '清空表格')
    clear.click()
    await refresh()
    expect(counter()).toBeUndefined()
    expect(shownNames()).toEqual([])
    await send(0, 1)
    await refresh()
    await refresh()
    expect(counter()).toBe('1')
    expect(host.rows.map((row) => row[0])).toEqual([1])
    expect(shownNames()).toEqual(['Shop 0'])
  })
})

describe('the dialogs', () => {
  const clickButton = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text).click()
  const shownDialogs = () => [...document.querySelectorAll('.el-overlay')]
    .filter((overlay) => overlay.style.display !== 'none')
    .map((overlay) => overlay.querySelector('[role=dialog]').getAttribute('aria-label'))

  // They load after the first paint; a click meanwhile must not be lost.
  it('open when their button was clicked before they had loaded', async () => {
    await mountPage({ painted: false })
    clickButton('选择采集来源')
    await frame()
    await vi.waitFor(() => expect(shownDialogs()).toEqual(['选择采集来源']))
    for (let i = 0; i < 5; i++) await frame()
    expect(shownDialogs()).toEqual(['选择采集来源'])
  })
})
