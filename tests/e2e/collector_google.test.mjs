// Google Maps in the real host: the launcher opens the fixture site, the
// user searches and starts; the collector taps the site's search XHRs,
// scrolls the feed until all three result pages have loaded, and every
// listing reaches the main window's table once.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { fixtureAlerts, launchSource, panelOverflow, startCollectorRun, tableRows, waitForRows } from './collector-run.mjs'

// The fixture's three result pages hold 22 distinct listings; the third page
// repeats one of the first (sent again, one row), and the first page has two
// sponsored cards that cannot be read (skipped).
const LISTINGS = 22

let run
before(async () => { run = await startCollectorRun(['google']) })
after(() => run?.stop())

test('a run collects every listing of the search into the main table', async () => {
  const { host } = run
  const label = await launchSource(host, '谷歌地图')
  assert.deepEqual(await panelOverflow(host, label), [], 'the panel shows its controls whole')

  await host.evaluate(label, "document.getElementById('start-btn').click()")
  assert.deepEqual(await fixtureAlerts(host, label), ['请先搜索要查找的内容'])

  await host.evaluate(label, `
    document.getElementById('searchboxinput').value = 'café paris'
    document.getElementById('searchbox-searchbutton').click()
  `)
  await host.waitFor(label, "return document.querySelectorAll('.CpccDe').length >= 8")
  // The filter bar is shown: the panel moves down; the pictures of the list are hidden.
  await host.waitFor(label, "return document.getElementById('collection-panel').style.top === '100px'")
  assert.equal(await host.evaluate(label, "return getComputedStyle(document.querySelector('.SpFAAb')).display"), 'none')

  await host.evaluate(label, "document.getElementById('start-btn').click()")
  assert.equal(await host.evaluate(label, "return document.getElementById('pause-btn').style.display"), 'inline-block')
  await host.waitFor(label, "return JSON.parse(sessionStorage.getItem('fixture-alerts') || '[]').includes('采集结束')",
    { timeoutMs: 60000 })
  assert.deepEqual(await fixtureAlerts(host, label), ['请先搜索要查找的内容', '采集结束'])

  const panel = await host.evaluate(label, `return {
    counter: document.getElementById('crawler-total').textContent,
    start: document.getElementById('start-btn').style.display,
    pause: document.getElementById('pause-btn').style.display,
    cards: document.querySelectorAll('.CpccDe').length,
    marked: document.querySelectorAll('.CpccDe.acquired').length,
  }`)
  assert.deepEqual(panel, { counter: String(LISTINGS + 1), start: 'inline-block', pause: 'none', cards: 25, marked: 25 })

  const count = await host.waitFor('main', `
    const text = document.querySelector('.counter .el-statistic__content')?.textContent.trim()
    return text === ${JSON.stringify(String(LISTINGS))} && text
  `, { timeoutMs: 20000 })
  assert.equal(count, String(LISTINGS))

  // Relays may arrive in any order: rows are looked up by name.
  const rows = await waitForRows(host, 5)
  const listing = (n) => rows.find((row) => row['名称'] === `Café Nummer ${n}`)
  assert.deepEqual(rows.map((row) => row['序号']), rows.map((_, i) => String(i + 1)))
  assert.deepEqual(listing(1), {
    ...listing(1),
    '搜索词': 'café paris',
    '名称': 'Café Nummer 1',
    '电话': '+33 1 42 60 01 00',
    '标签': 'Café,Restaurant',
    '评分': '4.1',
    '网站': 'https://cafe1.example.fr/',
    '地址': '1 Rue de Rivoli, 75001 Paris, France',
    '纬度': '48.851',
    '经度': '2.351',
    '国家': '',
    '城市': 'Paris',
  })
  // Listing 3 has no phones, web site or categories; listing 5 falls back to
  // the short address and the locality's first word.
  assert.deepEqual([listing(3)['电话'], listing(3)['网站'], listing(3)['标签']], ['', '', ''])
  assert.deepEqual([listing(5)['地址'], listing(5)['城市']], ['5 Rue de Rivoli', 'Lyon'])
  assert.equal(new Set((await tableRows(host)).map((row) => row['名称'])).size, (await tableRows(host)).length)
})
