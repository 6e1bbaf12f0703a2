// The main page in the test host against the local maker service: settings,
// the source dialog, a collection window relaying records into the table,
// and both exports read back by a spreadsheet reader.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startService } from './service.mjs'
import { waitForRecordsPage } from './host_helpers.mjs'
import { startFixtureSites } from '../fixtures/sites/server.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
let service, sites, host

before(async () => {
  service = await startService({ tree: join(buildDir, 'web-test') })
  sites = await startFixtureSites(['yell'])
  host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
})

after(async () => {
  await host?.close()
  await sites?.stop()
  await service?.stop()
})

const clickButton = (text) => `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)})
  button.click()`

const dialogShown = (title) => `[...document.querySelectorAll('.el-dialog')].some((d) =>
    d.offsetParent !== null && d.querySelector('.el-dialog__title')?.textContent === ${JSON.stringify(title)})`

const messageText = (type) => `
  return [...document.querySelectorAll('.el-message--${type}')].map((m) => m.textContent.trim()).join('|')`

async function waitUntil(check, what, timeoutMs = 10000) {
  for (const deadline = Date.now() + timeoutMs; !(await check());) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}

function record(i) {
  return {
    id: `e2e-${i}`, name: `Shop ${i}`, tel: [`+44 20 7946 ${1000 + i}`], lat: 51.5 + i / 1000, lng: -0.12,
    score: 4.5, address: `${i} High Street`, city: 'London', country: '英国', website: `https://shop${i}.example/`,
    href: `https://www.yell.example/biz/${i}`, label: 'Shop', keyword: 'shop', source: 'Yell黄页',
  }
}

const RECORDS = [
  ...Array.from({ length: 300 }, (_, i) => record(i + 1)),
  record(1), // a duplicate id
  { id: 12345678901234, name: 'Big id, "quoted"', lat: '51.5', tel: [] },
  { id: 7 },
]
const ROWS = 302

// No dialog is painted before the user opens one. From the first moment the
// page can be reached, every frame is checked for a shown overlay until the
// catalogue and the logos, which load after start, are in and a second more.
test('no dialog shows at start before the user opens one', async () => {
  await host.waitFor('main', `
    if (location.protocol !== 'tovrello:') return false
    window.overlaysSeen ??= (() => {
      const seen = []
      const check = () => {
        for (const overlay of document.querySelectorAll('.el-overlay')) {
          const style = getComputedStyle(overlay)
          if (style.display !== 'none' && style.visibility !== 'hidden') seen.push(overlay.textContent.trim().slice(0, 20))
        }
        requestAnimationFrame(check)
      }
      check()
      return seen
    })()
    return true`, { intervalMs: 5 })
  await host.waitFor('main', `return performance.getEntriesByType('resource')
    .filter((entry) => entry.name.includes('/logos/')).length >= 6`, { timeoutMs: 30000 })
  await new Promise((resolve) => setTimeout(resolve, 1000))
  assert.deepEqual(await host.evaluate('main', 'return window.overlaysSeen'), [])
})

test('the page loads, posts the visit record and gets the settings', async () => {
  await waitForRecordsPage(host)
  await waitUntil(() => readFileSync(service.visitsLog, 'utf8').includes('visit_tovrello_tool'), 'the visit record')
  // The service names the program's own version: no update alert.
  await new Promise((resolve) => setTimeout(resolve, 500))
  assert.equal(await host.evaluate('main', "return document.querySelector('.el-message-box') === null"), true)
})

test('the support button shows the support telephone alert', async () => {
  await host.evaluate('main', "document.querySelector('.support').click()")
  const box = await host.waitFor('main', `
    const box = document.querySelector('.el-message-box')
    return box && [box.querySelector('.el-message-box__title').textContent.trim(),
      [...box.querySelectorAll('.el-message-box__btns button')].map((b) => b.textContent.trim())]`)
  assert.deepEqual(box, ['客服联系电话(同微信)', ['关闭']])
  await host.evaluate('main', "document.querySelector('.el-message-box__btns button').click()")
  await host.waitFor('main', "return document.querySelector('.el-message-box')?.offsetParent == null")
})

test('an export of the empty table only warns', async () => {
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', messageText('warning'))
  assert.equal(await host.evaluate('main', messageText('warning')), '数据为空不可导出')
  assert.equal(await host.evaluate('main', `return ${dialogShown('导出数据')}`), false)
})

test('the source dialog shows the six cards with three outside-network markers', async () => {
  await host.evaluate('main', clickButton('选择采集来源'))
  await host.waitFor('main', "return document.querySelectorAll('.source-card').length === 6")
  const cards = await host.waitFor('main', `
    const cards = [...document.querySelectorAll('.source-card')]
    if (!cards.every((c) => c.querySelector('img')?.naturalWidth > 0)) return null
    return cards.map((c) => ({
      title: c.querySelector('.source-title').textContent.trim(),
      marker: c.querySelector('.outernet') ? getComputedStyle(c.querySelector('.outernet')).color : null,
    }))`)
  assert.deepEqual(cards.map((c) => c.title), [
    '谷歌地图  (*需访外网)', '必应地图', 'Yandex地图', 'NAVER地图  (*需访外网)', 'Yahoo日本地图  (*需访外网)', 'Yell黄页',
  ])
  assert.deepEqual(cards.map((c) => c.marker), ['rgb(255, 0, 0)', null, null, 'rgb(255, 0, 0)', 'rgb(255, 0, 0)', null])
})

test('a card opens a collection window whose records become numbered rows', async () => {
  const before = await host.labels()
  await host.evaluate('main', `
    const card = [...document.querySelectorAll('.source-card')].find((c) => c.textContent.includes('Yell黄页'))
    card.click()`)
  let label
  await waitUntil(async () => (label = (await host.labels()).find((l) => !before.includes(l))), 'a collection window')
  await host.waitFor('main', `return !${dialogShown('选择采集来源')}`)
  // The collector ran in the site's page, on jQuery.
  await host.waitFor(label, "return typeof jQuery === 'function' && document.getElementById('collection-panel') !== null", { timeoutMs: 20000 })

  await host.evaluate(label, `
    const payloads = ${JSON.stringify(RECORDS.map((data) => JSON.stringify({ id: 'website', data })))}
    await Promise.all(payloads.map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))`)
  await host.waitFor('main', `return document.querySelector('.counter')?.textContent.includes('${ROWS}')`, { timeoutMs: 20000 })
  // Relays may arrive in any order: the rows are numbered in table order.
  const firstRows = await host.evaluate('main', `
    return [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')].slice(0, 3)
      .map((row) => [...row.querySelectorAll('.el-table-v2__row-cell')].slice(0, 3).map((cell) => cell.textContent.trim()))`)
  assert.deepEqual(firstRows.map(([no]) => no), ['1', '2', '3'])
  for (const [, keyword, name] of firstRows) assert.ok(keyword === 'shop' ? /^Shop \d+$/.test(name) : ['Big id, "quoted"', 'N/A'].includes(name), name)
})

const exported = new Set()

async function exportAs(button, extension) {
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', `return ${dialogShown('导出数据')}`)
  await host.evaluate('main', clickButton(button))
  const message = await host.waitFor('main', messageText('success'), { timeoutMs: 30000 })
  const file = readdirSync(host.downloadsDir).find((name) => name.endsWith(`.${extension}`) && !exported.has(name))
  exported.add(file)
  assert.match(file, new RegExp(`^\\d{13}\\.${extension}$`))
  assert.ok(message.includes(join(host.downloadsDir, file)), message)
  await host.evaluate('main', "document.querySelectorAll('.el-message').forEach((m) => m.remove())")
  return join(host.downloadsDir, file)
}

// Reads a file back with python3 (openpyxl for XLSX, csv for CSV) as rows of
// [type name, value] pairs.
function readBack(file) {
  const code = `
import csv, json, sys
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets
    names = [ws.title for ws in sheet]
    rows = [[[type(c).__name__, c] for c in row] for row in sheet[0].iter_rows(values_only=True)]
else:
    raw = open(path, 'rb').read()
    names = [raw[:3].hex(), raw.endswith(b'\\n')]
    rows = [[['str', c] for c in row] for row in csv.reader(raw[3:].decode('utf-8').splitlines())]
print(json.dumps({'names': names, 'rows': rows}))`
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', code, file], { encoding: 'utf8' }))
}

const HEADERS = ['序号', '来源', '搜索词', '名称', '电话', '邮箱', '标签', '评分', '地址', '纬度', '经度', '国家', '城市',
  '官网', '详情链接', 'telegram', 'viber', 'whatsapp', 'ID']

// The data rows by id, checking that they are numbered 1 to n in order.
function rowsById(rows, value = (cell) => cell) {
  const byId = new Map()
  rows.slice(1).forEach((row, i) => {
    assert.equal(String(value(row[0])), String(i + 1))
    byId.set(String(value(row[18])), row)
  })
  assert.equal(byId.size, ROWS)
  return byId
}

test('the XLSX export holds the nineteen columns with numbers as numbers', async () => {
  const { names, rows } = readBack(await exportAs('导出EXCEL', 'xlsx'))
  assert.deepEqual(names, ['Sheet1'])
  assert.deepEqual(rows[0].map(([, v]) => v), HEADERS)
  const byId = rowsById(rows, ([, v]) => v)
  // libxlsxwriter writes no cell for an empty text, so the empty lists read
  // back as no cell.
  const none = ['NoneType', null]
  assert.deepEqual(byId.get('e2e-1').slice(1), [
    ['str', 'Yell黄页'], ['str', 'shop'], ['str', 'Shop 1'], ['str', '+44 20 7946 1001'], none,
    ['str', 'Shop'], ['float', 4.5], ['str', '1 High Street'], ['float', 51.501], ['float', -0.12], ['str', '英国'],
    ['str', 'London'], ['str', 'https://shop1.example/'], ['str', 'https://www.yell.example/biz/1'],
    none, none, none, ['str', 'e2e-1'],
  ])
  const big = byId.get('12345678901234')
  assert.deepEqual([big[3], big[9], big[18]], [['str', 'Big id, "quoted"'], ['str', '51.5'], ['int', 12345678901234]])
  assert.deepEqual(byId.get('7')[3], ['NoneType', null])
})

test('the CSV export has the BOM, quoting and whole numbers', async () => {
  const { names, rows } = readBack(await exportAs('导出CSV', 'csv'))
  assert.deepEqual(names, ['efbbbf', false])
  assert.ok(rows.every((row) => row.length === 19))
  assert.deepEqual(rows[0].map(([, v]) => v), HEADERS)
  const byId = rowsById(rows, ([, v]) => v)
  assert.deepEqual(byId.get('e2e-1').map(([, v]) => v).slice(1, 11),
    ['Yell黄页', 'shop', 'Shop 1', '+44 20 7946 1001', '', 'Shop', '4.5', '1 High Street', '51.501', '-0.12'])
  const big = byId.get('12345678901234').map(([, v]) => v)
  assert.deepEqual([big[3], big[9]], ['Big id, "quoted"', '51.5'])
})

test('the export switches append the extra columns after "ID"', async () => {
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', `return ${dialogShown('导出数据')}`)
  await host.evaluate('main', `
    for (const text of ['附加整理列', '合并重复行']) {
      [...document.querySelectorAll('.el-dialog .el-switch')].find((s) => s.textContent.includes(text)).click()
    }`)
  const { rows } = readBack(await exportAs('导出EXCEL', 'xlsx'))
  assert.deepEqual(rows[0].map(([, v]) => v), [...HEADERS, '电话E.164', '号码类型', '社交主页', '重复于序号', '邮箱检查'])
  const byId = rowsById(rows, ([, v]) => v) // no duplicates among these rows: merging keeps them all
  assert.deepEqual(byId.get('e2e-1').slice(19, 21), [['str', '+442079461001'], ['str', '固话']])
})
