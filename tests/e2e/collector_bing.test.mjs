// Bing Maps in the real host: a search on the fixture site, a run that pages
// through its three result pages with the next arrow, the records in the
// main window's table and the end of the run.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { fixtureAlerts, launchSource, panelOverflow, startCollectorRun, waitForRows } from './collector-run.mjs'

let run
before(async () => { run = await startCollectorRun(['bing']) })
after(() => run?.stop())

test('a run pages through the results and ends after four empty passes', async () => {
  const { host } = run
  const label = await launchSource(host, '必应地图')
  assert.deepEqual(await panelOverflow(host, label), [], 'the panel shows its controls whole')
  await host.evaluate(label, `
    document.getElementById('maps_sb').value = 'cafés paris'
    document.getElementById('sb_go').click()
    document.getElementById('start-btn').click()
  `)

  // Relays may arrive in any order: rows are compared as a set, looked up by name.
  const rows = await waitForRows(host, 7)
  const named = (name) => rows.find((row) => row['名称'] === name)
  assert.deepEqual(rows.map((row) => row['名称']).sort(), [
    'Café Lumière', 'Boulangerie Martin',
    'Musée du Vin', 'Le Petit Zinc', 'Librairie Galignani',
    'Jardin des Plantes', 'Shakespeare and Company',
  ].sort())
  assert.deepEqual(named('Café Lumière'), {
    ...named('Café Lumière'),
    '搜索词': 'cafés paris',
    '电话': '+33,1,42,60,00,01',
    '标签': 'Café',
    '评分': '--',
    '网站': 'https://cafe-lumiere.example/',
    '国家': 'France',
    '城市': 'Paris',
    '纬度': '48.8556',
  })
  assert.equal(named('Boulangerie Martin')['标签'], 'Boulangerie')
  assert.equal(named('Boulangerie Martin')['网站'], '')

  await host.waitFor(label, "return JSON.parse(sessionStorage.getItem('fixture-alerts') || '[]').includes('采集结束')", { timeoutMs: 20000 })
  assert.deepEqual(await fixtureAlerts(host, label), ['采集结束'])
  const panel = await host.evaluate(label, `return {
    counter: document.getElementById('crawler-total').textContent,
    start: document.getElementById('start-btn').style.display,
    firstListing: document.querySelector('.listings-item .title').textContent,
  }`)
  assert.deepEqual(panel, { counter: '7', start: 'inline-block', firstListing: 'Jardin des Plantes' })
  assert.equal((await waitForRows(host, 7)).length, 7, 'no record came twice')
})
