// The main page's layout in the real web view, with every optional
// indicator of the options bar shown ("等待官网挖掘" and the counter), at the
// window's default size and at 1,024 px wide: the bar stays above the table,
// the table's last row and its horizontal scroll bar stay above the footer,
// and link cells end inside their cells with an ellipsis.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { createServer } from 'node:net'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startService } from './service.mjs'
import { displayOf, waitForRecordsPage } from './host_helpers.mjs'
import { message, switchOn, waitForCount } from './table_helpers.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
const ROWS = 300
const LONG_NAME = 'A business whose name is far wider than its column'
let service, host, silentSite
const heldSockets = new Set()

before(async () => {
  // A web site that never answers keeps one record waiting for mining.
  silentSite = createServer((socket) => {
    heldSockets.add(socket)
    socket.on('close', () => heldSockets.delete(socket))
  })
  await new Promise((listening) => silentSite.listen(0, '127.0.0.1', listening))
  service = await startService({ tree: join(buildDir, 'web-test') })
  host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
  await waitForRecordsPage(host)
  const payloads = Array.from({ length: ROWS }, (_, i) => message({
    id: i + 1, name: `${LONG_NAME} ${i + 1}`, tel: [`+44 20 7946 ${1000 + i}`], source: 'Yell黄页',
    website: `https://shop${i + 1}.example/a/path/long/enough/to/be/cut/off/in/its/cell`,
  }))
  await host.evaluate('main', `
    await Promise.all(${JSON.stringify(payloads)}.map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))`)
  await waitForCount(host, ROWS)
  // Records without a phone are mined, then dropped: the table keeps its rows.
  await host.evaluate('main', switchOn('官网深度挖掘联系方式'))
  await host.evaluate('main', switchOn('电话为空不采集'))
})

after(async () => {
  await host?.close()
  await service?.stop()
  for (const socket of heldSockets) socket.destroy()
  silentSite?.close()
})

// Resizes the main window as a user would, through the X server.
async function resizeWindow(width, height) {
  const env = { ...process.env, ...displayOf(host.home) }
  const [window] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { env }).toString().trim().split('\n')
  execFileSync('xdotool', ['windowsize', window, String(width), String(height)], { env })
  await host.waitFor('main', `return innerWidth === ${width} && innerHeight === ${height}`)
}

// A fetch that is never answered ends after the network's stall limit, so
// each layout gets a record of its own waiting for mining.
let waitingRecords = 0
async function showWaiting() {
  const waiting = message({ id: `waiting-${++waitingRecords}`, website: `http://127.0.0.1:${silentSite.address().port}/` })
  await host.evaluate('main', `__HOST_IPC__.invoke('call_main_window_js', { payload: ${JSON.stringify(waiting)} })`)
  await host.waitFor('main', "return document.querySelector('.waiting') !== null")
}

// Scrolls the table to its last row and returns the boxes that matter, each
// as { top, bottom, left, right }, once the last row is rendered.
async function layoutAtEnd() {
  await showWaiting()
  await host.evaluate('main', `
    const rows = document.querySelector('.el-table-v2__body').firstElementChild
    rows.scrollTop = rows.scrollHeight`)
  await host.waitFor('main', `return [...document.querySelectorAll('.el-table-v2__row .cell-text')].some((c) => c.textContent === '${ROWS}')`)
  return host.evaluate('main', `
    const box = (element) => { const { top, bottom, left, right } = element.getBoundingClientRect(); return { top, bottom, left, right } }
    const one = (selector) => box(document.querySelector(selector))
    const lastRow = [...document.querySelectorAll('.el-table-v2__row')].find((row) => row.querySelector('.cell-text')?.textContent === '${ROWS}')
    const links = [...lastRow.querySelectorAll('.cell-link')].map((link) => {
      const label = link.firstElementChild
      return { title: link.title, cell: box(link.closest('.el-table-v2__row-cell')), label: box(label),
        cut: label.scrollWidth > label.clientWidth, textOverflow: getComputedStyle(label).textOverflow }
    })
    return {
      window: { width: innerWidth, height: innerHeight },
      options: one('.options'),
      items: [...document.querySelectorAll('.options .el-form-item')].map((item) => ({ text: item.textContent.trim(), ...box(item) })),
      tableArea: one('.table-area'),
      body: one('.el-table-v2__body'),
      lastRow: box(lastRow),
      scrollBar: one('.el-vl__horizontal'),
      footer: one('.footer'),
      links,
    }`)
}

function assertLayout(layout, { oneLine }) {
  const { options, items, tableArea, body, lastRow, scrollBar, footer, links } = layout
  for (const item of items) {
    assert.ok(item.top >= options.top && item.bottom <= options.bottom, `"${item.text}" lies outside the options bar`)
    assert.ok(item.right <= layout.window.width, `"${item.text}" runs off the window`)
  }
  assert.ok(items.some((item) => item.text.startsWith('等待官网挖掘')) && items.some((item) => item.text.startsWith('已采集')))
  const buttons = items.find((item) => item.text.includes('选择采集来源'))
  assert.equal(buttons.top, items[0].top, 'the buttons share the switches\' line')
  if (oneLine) assert.equal(new Set(items.map((item) => item.top)).size, 1, 'the options bar is one line')
  assert.ok(options.bottom <= tableArea.top, 'the options bar reaches into the table')
  assert.ok(lastRow.top >= body.top && lastRow.bottom <= scrollBar.top, 'the scroll bar lies over the last row')
  assert.ok(scrollBar.bottom <= tableArea.bottom && tableArea.bottom <= footer.top, 'the footer covers the table')
  assert.equal(footer.bottom, layout.window.height)
  assert.deepEqual(links.map((link) => link.title), [`${LONG_NAME} ${ROWS}`, `https://shop${ROWS}.example/a/path/long/enough/to/be/cut/off/in/its/cell`])
  for (const link of links) {
    assert.ok(link.label.left >= link.cell.left && link.label.right <= link.cell.right, `"${link.title}" runs out of its cell`)
    assert.ok(link.cut && link.textOverflow === 'ellipsis', `"${link.title}" is cut without an ellipsis`)
  }
}

test('at the default window size the options bar is one line and the last row shows above the scroll bar and footer', async () => {
  const layout = await layoutAtEnd()
  assert.ok(layout.window.width > 1024)
  assertLayout(layout, { oneLine: true })
})

test('at 1,024 px wide nothing of the options bar lies over the table, and the last row still shows', async () => {
  const { height } = (await layoutAtEnd()).window
  await resizeWindow(1024, height)
  assertLayout(await layoutAtEnd(), { oneLine: false })
})
