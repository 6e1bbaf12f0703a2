// The records page in jsdom with a fake host: what a frame re-renders while
// records keep arriving.
import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import RecordsPage from '../../web/app/components/RecordsPage.vue'
import { NEW_ROWS_IN_VIEW_PER_REFRESH, REFRESH_MS } from '../../web/app/lib/table-view.js'

const payload = (i) => JSON.stringify({ id: 'website', data: { id: `r${i}`, name: `Shop ${i}`, website: `https://shop${i}.example/`, tel: ['1'] } })

let app
let deliver
let updates
let reportsSent // the counter as each journal report left

async function mountPage({ painted = true } = {}) {
  reportsSent = []
  vi.stubGlobal('__HOST_IPC__', {
    invoke: async (command) => {
      if (command === 'journal_restore') return { rows: [], relays: [], kept: true }
      if (command === 'journal_report') reportsSent.push(counter())
      return null
    },
    listen: async (event, handler) => { if (event === 'call-event') deliver = handler },
  })
  // No service answers here.
  vi.stubGlobal('fetch', async () => { throw new TypeError('offline') })
  updates = []
  const root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp({ render: () => h(RecordsPage) })
  app.use(createPinia())
  app.mixin({ updated() { updates.push(this.$options.name ?? this.$options.__name) } })
  app.mount(root)
  await nextTick()
  // The table and the dialogs come after the first paint.
  if (painted) await frame()
}

// Delivers records as the host does, in one go, and waits until the page
// has handled them all (each handled record writes its console line).
async function send(from, to) {
  const handled = console.log.mock.calls.length + (to - from)
  for (let i = from; i < to; i++) deliver({ payload: payload(i) })
  while (console.log.mock.calls.length < handled) await new Promise((resolve) => setImmediate(resolve))
}

async function frame(ms = 16) {
  vi.advanceTimersByTime(ms)
  await nextTick()
}

// The page shows what arrived at most once per REFRESH_MS, in a frame.
const refresh = () => frame(REFRESH_MS + 16)

const counter = () => document.querySelector('.counter')?.textContent.replace(/\D/g, '')
const rowsInDom = () => document.querySelectorAll('.el-table-v2__row').length
const tableComponents = (names) => names.filter((name) => /TableV2|Grid|ElButton/.test(name ?? ''))

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'performance', 'setTimeout', 'clearTimeout', 'Date'] })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  await mountPage()
})

afterEach(() => {
  app.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('records page during a burst', () => {
  it('shows new rows at once while the end of the list is in view', async () => {
    await send(0, 2)
    await frame()
    expect(counter()).toBe('2')
    expect(rowsInDom()).toBe(2)
  })

  it.each([[300], [3000]])('with %i rows, a refresh after appends out of view re-renders the counter, not the table', async (size) => {
    await send(0, size)
    await frame()
    const rowsShown = rowsInDom()
    updates.length = 0
    await send(size, size + 50)
    await refresh()
    expect(counter()).toBe(String(size + 50))
    expect(tableComponents(updates)).toEqual([])
    expect(rowsInDom()).toBe(rowsShown)
    // Within a second the table takes the grown list (its scroll range),
    // rendering the rows in view and no more.
    await frame(1000)
    expect(tableComponents(updates).length).toBeGreaterThan(0)
    expect(rowsInDom()).toBe(rowsShown)
  })

  it('during a burst out of view, gives the table the grown list once the pointer is over it or rows stop', async () => {
    await send(0, 300)
    await frame()
    const tableArea = document.querySelector('.table-area')
    updates.length = 0
    // Rows arrive every frame for three seconds; the counter follows them
    // at most a refresh behind.
    for (let i = 0; i < 180; i++) {
      await send(300 + i, 301 + i)
      await frame()
    }
    expect(Number(counter())).toBeGreaterThanOrEqual(480 - Math.ceil(REFRESH_MS / 16) - 1)
    expect(updates.filter((name) => name === 'RecordsPage').length).toBeLessThanOrEqual((180 * 16) / REFRESH_MS + 1)
    expect(tableComponents(updates)).toEqual([])
    tableArea.dispatchEvent(new Event('pointerenter'))
    await nextTick()
    expect(tableComponents(updates).length).toBeGreaterThan(0)
    tableArea.dispatchEvent(new Event('pointerleave'))
    updates.length = 0
    await send(480, 490)
    await refresh()
    expect(tableComponents(updates)).toEqual([])
    await refresh()
    expect(tableComponents(updates).length).toBeGreaterThan(0)
  })
})

describe('records page with the table in view', () => {
  // jsdom lays nothing out; the table's sizer reports a body twenty rows
  // high (and a header row).
  const ROWS_IN_VIEW = 20
  beforeEach(async () => {
    app.unmount()
    document.body.innerHTML = ''
    vi.stubGlobal('ResizeObserver', class {
      constructor(callback) { this.callback = callback }
      observe(target) {
        if (!target.classList.contains('el-auto-resizer')) return
        this.callback([{ target, contentRect: { width: 1000, height: 30 * (ROWS_IN_VIEW + 1) } }])
      }
      unobserve() {}
      disconnect() {}
    })
    await mountPage()
    // The table reports its size in a frame of its own.
    await frame()
  })

  // Rows the table built in each refresh.
  async function rowsBuiltPerRefresh(refreshes) {
    const built = []
    let before = new Set()
    for (let i = 0; i < refreshes; i++) {
      await refresh()
      const now = [...document.querySelectorAll('.el-table-v2__row')]
      built.push(now.filter((row) => !before.has(row)).length)
      before = new Set(now)
    }
    return built
  }

  it('a burst into the empty table fills the view a few rows a refresh', async () => {
    await send(0, 500)
    const built = await rowsBuiltPerRefresh(6)
    expect(Math.max(...built)).toBeLessThanOrEqual(NEW_ROWS_IN_VIEW_PER_REFRESH)
    expect(rowsInDom()).toBeGreaterThanOrEqual(ROWS_IN_VIEW)
    expect(counter()).toBe('500')
  })

  it('shows rows as they keep arriving while the end of the list is in view', async () => {
    for (let i = 0; i < 4; i++) {
      await send(2 * i, 2 * i + 2)
      await refresh()
      expect(rowsInDom()).toBe(2 * i + 2)
    }
  })
})

describe('journal reports', () => {
  // The host reads a report on the thread that puts the page on the screen.
  it('go once the rows they report have been shown', async () => {
    await send(0, 3)
    for (let i = 0; i < 20 && reportsSent.length === 0; i++) await frame()
    expect(reportsSent).toEqual(['3'])
  })

  it('go within a second or so from a window that paints no frames', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 0)
    await send(0, 3)
    vi.advanceTimersByTime(REFRESH_MS + 1000)
    await nextTick()
    expect(reportsSent).toHaveLength(1)
  })
})

describe('the dialogs', () => {
  const clickButton = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text).click()
  const shownDialogs = () => [...document.querySelectorAll('.el-overlay')]
    .filter((overlay) => overlay.style.display !== 'none')
    .map((overlay) => overlay.querySelector('[role=dialog]').getAttribute('aria-label'))

  // They load after the first paint; a click meanwhile must not be lost.
  it('open when their button was clicked before they had loaded', async () => {
    app.unmount()
    document.body.innerHTML = ''
    await mountPage({ painted: false })
    clickButton('选择采集来源')
    await frame()
    await vi.waitFor(() => expect(shownDialogs()).toEqual(['选择采集来源']))
    for (let i = 0; i < 5; i++) await frame()
    expect(shownDialogs()).toEqual(['选择采集来源'])
  })
})
