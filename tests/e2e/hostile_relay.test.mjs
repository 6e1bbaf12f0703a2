// Hostile relays into the records page of the real host: an oversized
// record among small ones, deeply nested records, a burst of 10,000 and
// names that hold markup.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow, waitForRecordsPage } from './host_helpers.mjs'

const sitePage = '<!DOCTYPE html><html><body>site</body></html>'
const message = (data) => JSON.stringify({ id: 'website', data })
const TEN_MB = 10 * 1024 * 1024

const clickButton = (text) => `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})
  button.click()`
// The counter reads n (digits only, without the group separators).
const countIs = (n) => `return document.querySelector('.counter')?.textContent.replace(/\\D/g, '') === '${n}'`
// Rows come from the host's store after the counter; until then the table
// shows them empty.
const rowsShown = (n) => `return [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')]
  .filter((row) => row.querySelectorAll('.el-table-v2__row-cell')[2].textContent.trim() !== '').length === ${n}`
const nameCells = `
  return [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')].map((row) =>
    row.querySelectorAll('.el-table-v2__row-cell')[2].textContent.trim())`

describe('hostile relays', () => {
  let host, server, collection

  before(async () => {
    server = await startPageServer({ '/site.html': { body: sitePage } })
    host = await startHost()
    await waitForRecordsPage(host, { timeoutMs: 20000 })
    collection = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
  })
  after(async () => {
    await host?.close()
    await server?.close()
  })

  async function clearTable() {
    await host.evaluate('main', clickButton('清空表格'))
    await host.waitFor('main', "return document.querySelector('.counter') === null")
  }

  test('a 10 MB record does not hold up the rows behind it; the table cuts it, the CSV keeps it whole', async () => {
    await clearTable()
    // The big one is relayed first, so that it is the first row; the 200
    // small ones follow at once.
    await host.evaluate(collection, `
      const big = ${JSON.stringify(message({ id: 'big', tel: ['+1'] }))}.replace('"id":"big"', '"id":"big","name":"' + 'x'.repeat(${TEN_MB}) + '"');
      await __HOST_IPC__.invoke('call_main_window_js', { payload: big });
      const small = Array.from({ length: 200 }, (_, i) => JSON.stringify({ id: 'website', data: { id: 's' + i, name: 'small ' + i } }));
      await Promise.all(small.map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))`,
    { timeoutMs: 120000 })
    await host.waitFor('main', countIs(201), { timeoutMs: 120000 })
    // Relays keep their order, so the big row is the first.
    await host.evaluate('main', "document.querySelector('.el-table-v2__body').scrollTop = 0")
    await host.waitFor('main', `return (() => { ${nameCells} })()[0]?.startsWith('xxx')`)
    const names = await host.evaluate('main', nameCells)
    const shown = names.find((name) => name.startsWith('xxx'))
    assert.ok(shown, 'the big row is in view')
    assert.ok(shown.length < 2000, `the table shows a cut text, not ${shown.length} characters`)
    assert.equal(await host.evaluate('main', `
      return [...document.querySelectorAll('.el-table-v2__body [title]')].every((cell) => cell.title.length < 2000)`), true)

    await host.evaluate('main', clickButton('导出数据'))
    await host.waitFor('main', "return [...document.querySelectorAll('.el-dialog')].some((d) => d.offsetParent !== null)")
    await host.evaluate('main', clickButton('导出CSV'))
    await host.waitFor('main', "return document.querySelector('.el-message--success') !== null", { timeoutMs: 60000 })
    const file = readdirSync(host.downloadsDir).find((name) => name.endsWith('.csv'))
    const lines = readFileSync(join(host.downloadsDir, file), 'utf8').split('\n')
    assert.equal(lines.length, 202)
    const bigLine = lines.find((line) => line.endsWith(',big'))
    assert.ok(bigLine.includes(',' + 'x'.repeat(TEN_MB) + ','), 'the export holds the whole name')
  })

  test('a 10 MB record relayed in the same turn as small ones keeps its place among them', async () => {
    await clearTable()
    await host.evaluate(collection, `
      const big = ${JSON.stringify(message({ id: 'big-in-turn' }))}.replace('"id":"big-in-turn"', '"id":"big-in-turn","name":"' + 'x'.repeat(${TEN_MB}) + '"');
      const small = Array.from({ length: 10 }, (_, i) => JSON.stringify({ id: 'website', data: { id: 'turn' + i, name: 'turn ' + i } }));
      await Promise.all([...small.slice(0, 5), big, ...small.slice(5)].map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))`,
    { timeoutMs: 120000 })
    await host.waitFor('main', countIs(11), { timeoutMs: 120000 })
    await host.waitFor('main', rowsShown(11))
    const names = await host.evaluate('main', nameCells)
    assert.deepEqual(names.slice(0, 5), Array.from({ length: 5 }, (_, i) => `turn ${i}`))
    assert.ok(names[5].startsWith('xxx'), 'the big row is the sixth')
    assert.deepEqual(names.slice(6), Array.from({ length: 5 }, (_, i) => `turn ${i + 5}`))
  })

  test('10,000 relays in a burst all become rows', async () => {
    await clearTable()
    await host.evaluate(collection, `
      const calls = [];
      for (let i = 0; i < 10000; i++) {
        calls.push(__HOST_IPC__.invoke('call_main_window_js', { payload: JSON.stringify({ id: 'website', data: { id: 'burst' + i, name: 'n' + i } }) }));
      }
      await Promise.all(calls)`, { timeoutMs: 120000 })
    await host.waitFor('main', countIs(10000), { timeoutMs: 120000 })
  })

  test('deeply nested records reach the table like any other', async () => {
    await clearTable()
    const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth)
    const payloads = [
      `{"id":"website","data":{"id":"deep-1000","name":"deep","extra":${nested(1000)}}}`,
      `{"id":"website","data":{"id":"deep-1000000","name":"very deep","extra":${nested(1000000)}}}`,
      `{"id":"website","data":{"id":"after","name":"after"}}`,
    ]
    const results = await host.evaluate(collection, `
      const results = [];
      for (const payload of ${JSON.stringify(payloads)}) {
        results.push(await __HOST_IPC__.invoke('call_main_window_js', { payload }).then((v) => v, (e) => 'rejected ' + e));
      }
      return results`, { timeoutMs: 60000 })
    assert.deepEqual(results, [null, null, null], 'the host relays text whatever it holds')
    await host.waitFor('main', countIs(3), { timeoutMs: 30000 })
    await host.waitFor('main', rowsShown(3))
    assert.deepEqual((await host.evaluate('main', nameCells)).sort(), ['after', 'deep', 'very deep'])
  })

  test('names and links with markup are shown as text and never run', async () => {
    await clearTable()
    const name = '<img src=x onerror="window.markupRan=1"><script>window.markupRan=2</script>'
    await host.evaluate(collection, `
      await __HOST_IPC__.invoke('call_main_window_js', { payload: ${JSON.stringify(message({
        id: 'markup', name, address: '<b onmouseover="window.markupRan=3">a</b>', website: 'javascript:window.markupRan=4',
        href: 'javascript:window.markupRan=5',
      }))} })`)
    await host.waitFor('main', countIs(1))
    await host.waitFor('main', rowsShown(1))
    assert.deepEqual(await host.evaluate('main', nameCells), [name])
    // Clicking the name and the web site links tries the opener, which refuses these addresses.
    await host.evaluate('main', `
      for (const button of document.querySelectorAll('.el-table-v2__body .el-button')) button.click();
      await new Promise((resolve) => setTimeout(resolve, 300))`)
    assert.deepEqual(await host.evaluate('main', `
      return [window.markupRan ?? null, document.querySelectorAll('.el-table-v2__body img, .el-table-v2__body script, .el-table-v2__body b').length]`),
    [null, 0])
  })
})
