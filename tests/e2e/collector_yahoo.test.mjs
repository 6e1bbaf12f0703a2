// Yahoo Japan map in the real host: two searches through the site's XHR, then
// a start that sends the listings of the latest search to the main window's
// table in one pass.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { fixtureAlerts, launchSource, panelOverflow, startCollectorRun, tableRows, waitForRows } from './collector-run.mjs'

let run
before(async () => { run = await startCollectorRun(['yahoo']) })
after(() => run?.stop())

async function search(host, label, keyword, listed) {
  await host.evaluate(label, `
    document.querySelector('.SearchBoxKeyword__searchInputBox').value = ${JSON.stringify(keyword)}
    document.getElementById('search-btn').click()
  `)
  await host.waitFor(label, `return document.querySelectorAll('.SearchKeywordResults__listItem').length === ${listed}`)
}

test('a start sends the listings of the latest search once and ends', async () => {
  const { host } = run
  const label = await launchSource(host, 'Yahoo日本地图')
  assert.deepEqual(await panelOverflow(host, label), [], 'the panel shows its controls whole')
  await search(host, label, 'ramen', 3)
  await search(host, label, 'sushi', 2)
  await host.evaluate(label, "document.getElementById('start-btn').click()")

  // Relays may arrive in any order: rows are compared sorted by name.
  const rows = await waitForRows(host, 2)
  const fields = rows.map((row) => [row['名称'], row['搜索词'], row['电话'], row['国家'], row['城市'], row['标签'], row['评分']])
  assert.deepEqual(fields.sort(), [
    ['寿司 大和', 'sushi', '03-5555-0001', '日本', '東京都', '寿司', '4.6'],
    ['回転寿司 まわる', 'sushi', '06-5555-0002', '日本', '大阪府', '回転寿司', '3.1'],
  ].sort())
  assert.deepEqual(await fixtureAlerts(host, label), ['采集结束'])
  const panel = await host.evaluate(label, `return {
    counter: document.getElementById('crawler-total').textContent,
    start: document.getElementById('start-btn').style.display,
    pause: document.getElementById('pause-btn').style.display,
  }`)
  assert.deepEqual(panel, { counter: '2', start: 'inline-block', pause: 'none' })
  await new Promise((resolve) => setTimeout(resolve, 500))
  assert.equal((await tableRows(host)).length, 2)
})
