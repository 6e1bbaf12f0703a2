// Yandex Maps in the real host: the search results reach the collector only
// through the host's fetch hook. A run sends both result pages into the main
// window's table and ends after four empty passes; a later run ends quietly
// when the site answers without data.items.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { fixtureAlerts, launchSource, panelOverflow, startCollectorRun, waitForRows } from './collector-run.mjs'

let run
before(async () => { run = await startCollectorRun(['yandex']) })
after(() => run?.stop())

const panelState = `return {
  start: document.getElementById('start-btn').style.display,
  pause: document.getElementById('pause-btn').style.display,
  counter: document.getElementById('crawler-total').textContent,
  collecting: KzMap.isCollecting,
}`

test('a run collects both result pages through the fetch hook, then a captcha answer ends the next run quietly', async () => {
  const { host } = run
  const label = await launchSource(host, 'Yandex地图')
  assert.deepEqual(await panelOverflow(host, label), [], 'the panel shows its controls whole')
  await host.evaluate(label, "document.querySelector('.search-form-view__button').click()")
  await host.waitFor(label, "return document.querySelectorAll('.search-list-view__list li').length === 3")
  // The filter bar shows with the results: the panel moves down, the pictures stay hidden.
  await host.waitFor(label, "return document.getElementById('collection-panel').style.top === '100px'")
  assert.equal(await host.evaluate(label,
    "return getComputedStyle(document.querySelector('.search-snippet-gallery-view')).display"), 'none')

  await host.evaluate(label, "document.getElementById('start-btn').click()")
  // The relay may reorder records, so rows are compared as a set.
  const rows = await waitForRows(host, 6)
  const byName = (name) => rows.find((row) => row['名称'] === name)
  assert.deepEqual(rows.map((row) => row['名称']).sort(), [
    'Кофемания', 'Арбатская пельменная', 'Чайхона №1', 'Шоколадница', 'Кафе Минск', 'Алматы Кофе',
  ].sort())
  assert.deepEqual(byName('Кофемания'), {
    ...byName('Кофемания'),
    '搜索词': 'кофейня',
    '电话': '+7 (495) 775-52-26,+7 (800) 200-45-45',
    '评分': '4.50',
    '网站': 'https://coffeemania.ru/',
    '国家': 'Россия',
    '城市': 'Москва',
    '纬度': '55.757421',
    '经度': '37.604565',
    'telegram': 'https://t.me/coffeemania_ru',
    'viber': '',
  })
  assert.equal(byName('Арбатская пельменная')['whatsapp'], 'https://wa.me/74951234567,https://wa.me/74957654321')
  assert.equal(byName('Арбатская пельменная')['城市'], 'Москва')

  await host.waitFor(label, "return JSON.parse(sessionStorage.getItem('fixture-alerts') || '[]').includes('采集结束')",
    { timeoutMs: 20000 })
  assert.deepEqual(await host.evaluate(label, panelState), { start: 'inline-block', pause: 'none', counter: '6', collecting: false })

  // A restart sends the six again (the table keeps one row each); the site
  // then wants a captcha, and the run stops without the end alert.
  await host.evaluate(label, `
    document.getElementById('start-btn').click()
    document.querySelector('.search-form-view__input input').value = 'captcha'
    document.querySelector('.search-form-view__button').click()
  `)
  await host.waitFor(label, 'return KzMap.isCollecting === false')
  await new Promise((resolve) => setTimeout(resolve, 1500))
  assert.deepEqual(await host.evaluate(label, panelState), { start: 'none', pause: 'inline-block', counter: '6', collecting: false })
  assert.deepEqual(await fixtureAlerts(host, label), ['采集结束'])
  assert.equal((await waitForRows(host, 6)).length, 6, 'no record came twice')
})
