// What the main page tells the user when something does not work: the source
// dialog's loading sign, its failure text and retry; a failure to open the
// system browser; long table texts cut with an ellipsis and whole on hover.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { join, normalize } from 'node:path'
import { startHost } from './harness.mjs'
import { startService } from './service.mjs'
import { waitForRecordsPage } from './host_helpers.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
const tree = join(buildDir, 'web-test')
const UNOPENABLE = 'nowhere:tovrello'
let resources, service, host

// Serves the test page tree as the resource base. The catalogue answers as
// `catalogue.mode` says: 'fail' (500, not JSON), 'held' (waits for
// catalogue.release()) or 'ok'.
const catalogue = { mode: 'fail', release: () => {} }
async function startResources() {
  const server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url, 'http://x').pathname)
    if (path === '/collect_source_list.json' && catalogue.mode === 'fail') {
      response.writeHead(500).end('busy')
      return
    }
    if (path === '/collect_source_list.json' && catalogue.mode === 'held') {
      await new Promise((resolve) => { catalogue.release = resolve })
    }
    try {
      response.writeHead(200).end(await readFile(join(tree, path)))
    } catch {
      response.writeHead(404).end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve) }),
  }
}

before(async () => {
  resources = await startResources()
  service = await startService({ tree, settings: { COLLECTION_RESOURCE_PATH: resources.origin, WEB_SITE: UNOPENABLE } })
  host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
  await waitForRecordsPage(host, { timeoutMs: 20000 })
})

after(async () => {
  catalogue.release()
  await host?.close()
  await service?.stop()
  await resources?.close()
})

const clickButton = (text) => `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)})
  button.click()`

// The source dialog as the user sees it: the failure text with its retry
// button, the loading sign (not while it fades out) and the cards.
const dialogState = `
  const dialog = [...document.querySelectorAll('.el-dialog')].find((d) => d.offsetParent !== null)
  if (!dialog) return null
  const mask = dialog.querySelector('.el-loading-mask')
  const failed = dialog.querySelector('.load-failed')
  return {
    failed: failed ? [failed.querySelector('span').textContent, failed.querySelector('button').textContent.trim()] : null,
    loading: mask && !/leave/.test(mask.className) ? mask.textContent.trim() : null,
    cards: dialog.querySelectorAll('.source-card').length,
  }`

async function dialogBecomes(expected) {
  let state
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await new Promise((resolve) => setTimeout(resolve, 50))) {
    state = await host.evaluate('main', dialogState)
    if (JSON.stringify(state) === JSON.stringify(expected)) return
  }
  assert.deepEqual(state, expected)
}

test('the source dialog shows why the catalogue did not load, and loads it again on retry', async () => {
  await host.evaluate('main', clickButton('选择采集来源'))
  await dialogBecomes({ failed: ['采集来源加载失败，请检查网络连接后重试', '重试'], loading: null, cards: 0 })

  catalogue.mode = 'held'
  await host.evaluate('main', clickButton('重试'))
  await dialogBecomes({ failed: null, loading: '正在加载采集来源…', cards: 0 })

  catalogue.mode = 'ok'
  catalogue.release()
  await dialogBecomes({ failed: null, loading: null, cards: 6 })
  await host.evaluate('main', "document.querySelector('.el-dialog__headerbtn').click()")
})

test('a failure to open the system browser is shown', async () => {
  await host.evaluate('main', clickButton('查看官网'))
  const message = await host.waitFor('main', "return document.querySelector('.el-message--error')?.textContent.trim()")
  assert.equal(message, `无法用浏览器打开 ${UNOPENABLE}，请检查系统的默认浏览器`)
})

test('long table texts end with an ellipsis and show whole on hover', async () => {
  const long = (word) => Array.from({ length: 40 }, (_, i) => `${word}${i}`).join(' ')
  const record = { id: 'long-1', name: long('Name'), address: long('Street'), website: `https://${'w'.repeat(300)}.example/`, tel: [] }
  await host.evaluate('main', `await __HOST_IPC__.invoke('call_main_window_js',
    { payload: ${JSON.stringify(JSON.stringify({ id: 'website', data: record }))} })`)
  const cells = await host.waitFor('main', `
    const texts = ${JSON.stringify([record.name, record.address, record.website])}
    const shown = texts.map((text) => [...document.querySelectorAll('.el-table-v2__row-cell *')]
      .find((element) => element.children.length === 0 && element.textContent === text))
    if (!shown.every(Boolean)) return null
    return shown.map((element) => ({
      ellipsis: getComputedStyle(element).textOverflow,
      cut: element.scrollWidth > element.clientWidth,
      hover: element.closest('[title]')?.title === element.textContent,
    }))`)
  assert.deepEqual(cells, Array(3).fill({ ellipsis: 'ellipsis', cut: true, hover: true }))
})

// The export's notice shows over the options bar for seconds, and slides
// over the buttons as it leaves; a click on "导出数据" meanwhile must still
// reach the button.
test('a click on "导出数据" where the last export\'s notice shows still opens the dialog', async () => {
  // The notices of the tests before, which may still lie over the button on a slow run, are not this test's.
  await host.evaluate('main', "document.querySelectorAll('.el-message').forEach((m) => m.remove())")
  await host.evaluate('main', `await __HOST_IPC__.invoke('call_main_window_js',
    { payload: ${JSON.stringify(JSON.stringify({ id: 'website', data: { id: 'export-1', name: 'Shop' } }))} })`)
  await host.waitFor('main', "return document.querySelector('.counter') !== null")
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', "return document.querySelector('.el-dialog__footer button')?.offsetParent != null")
  await host.evaluate('main', clickButton('导出CSV'))
  await host.waitFor('main', "return document.querySelector('.el-dialog__footer button')?.offsetParent == null")
  // A point of the button under the notice, once there is one.
  const clicked = await host.waitFor('main', `
    const notice = [...document.querySelectorAll('.el-message')].find((m) => /^(已导出到|导出失败)/.test(m.textContent.trim()))
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '导出数据')
    const n = notice?.getBoundingClientRect()
    const b = button.getBoundingClientRect()
    if (!n || Math.max(n.left, b.left) >= Math.min(n.right, b.right) || Math.max(n.top, b.top) >= Math.min(n.bottom, b.bottom)) return null
    const target = document.elementFromPoint((Math.max(n.left, b.left) + Math.min(n.right, b.right)) / 2,
      (Math.max(n.top, b.top) + Math.min(n.bottom, b.bottom)) / 2)
    target.click()
    return button.contains(target) ? 'button' : target.className`)
  assert.equal(clicked, 'button')
  await host.waitFor('main', "return document.querySelector('.el-dialog__footer button')?.offsetParent != null")
})
