// Yell in the real host: the home page forgets a stored run; a run started on
// the first result page carries on by itself across the page loads, counting
// on, and ends on the page whose next link is disabled.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { fixtureAlerts, launchSource, panelOverflow, startCollectorRun, waitForRows } from './collector-run.mjs'

let run
before(async () => { run = await startCollectorRun(['yell']) })
after(() => run?.stop())

const STORED = "return [localStorage.getItem('kz-isCollecting'), localStorage.getItem('kz-crawler-total')]"
const panelOf = `return {
  page: new URLSearchParams(location.search).get('pageNum'),
  counter: document.getElementById('crawler-total').textContent,
  start: document.getElementById('start-btn').style.display,
}`

test('a run goes on across the result pages and stops at the last one', async () => {
  const { host } = run
  const label = await launchSource(host, 'Yell黄页')
  assert.deepEqual(await panelOverflow(host, label), [], 'the panel shows its controls whole')

  // A run left behind is forgotten when the window shows the home page.
  await host.evaluate(label, `
    localStorage.setItem('kz-isCollecting', 'true')
    localStorage.setItem('kz-crawler-total', '9')
    window.beforeReload = true
    location.reload()
  `)
  await host.waitFor(label, "return !window.beforeReload && document.getElementById('collection-panel') !== null")
  assert.deepEqual(await host.evaluate(label, STORED), [null, null])

  await host.evaluate(label, `
    document.getElementById('search_keyword').value = 'plumbers'
    document.getElementById('search_location').value = 'London'
    document.getElementById('search-btn').click()
  `)
  await host.waitFor(label, "return location.pathname.endsWith('UcsSearchAction.do') && document.getElementById('collection-panel') !== null")
  await host.evaluate(label, "document.getElementById('start-btn').click()")

  // Relays may arrive in any order: rows are compared as a set, looked up by name.
  const rows = await waitForRows(host, 7)
  const named = (name) => rows.find((row) => row['名称'] === name)
  assert.deepEqual(rows.map((row) => row['名称']).sort(), [
    'Ace Plumbing & Heating', 'Bright Spark Electrics', 'Camden Drains',
    'Dalston Boilers', 'Ealing Gas Services',
    'Fulham Leak Detection', 'Greenwich Heating',
  ])
  const bright = named('Bright Spark Electrics')
  assert.deepEqual([bright['电话'], bright['城市'], bright['国家'], bright['搜索词'], bright['网站']],
    ['020 7946 0002,07700 900002', 'London', '英国', 'plumbers', ''])

  await host.waitFor(label, "return JSON.parse(sessionStorage.getItem('fixture-alerts') || '[]').includes('采集结束')", { timeoutMs: 20000 })
  assert.deepEqual(await fixtureAlerts(host, label), ['采集结束'])
  assert.deepEqual(await host.evaluate(label, panelOf), { page: '3', counter: '7', start: 'inline-block' })
  assert.deepEqual(await host.evaluate(label, STORED), [null, null])
  assert.equal((await waitForRows(host, 7)).length, 7, 'no record came twice')
})
