// NAVER Map in the real host: the start on the map page moves the window to
// the place list on its own host, where the run starts by itself, takes the
// places stored in the page and those of the GraphQL answers (through the
// host's fetch hook), turns to page 2 and ends; the back button returns to
// the idle map page.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { fixtureAlerts, launchSource, panelOverflow, startCollectorRun, waitForRows } from './collector-run.mjs'

let run
before(async () => { run = await startCollectorRun(['naver', 'naverPlace']) })
after(() => run?.stop())

const panelState = `return {
  start: document.getElementById('start-btn').style.display,
  pause: document.getElementById('pause-btn').style.display,
  back: document.getElementById('back-btn').style.display,
  counter: document.getElementById('crawler-total').textContent,
}`

test('a run goes from the map page to the place list and collects both of its pages', async () => {
  const { host } = run
  const label = await launchSource(host, 'NAVER地图')
  assert.deepEqual(await panelOverflow(host, label), [], 'the panel shows its controls whole')
  await host.evaluate(label, "document.getElementById('start-btn').click()")
  assert.deepEqual(await fixtureAlerts(host, label), ['请先搜索要查找的内容'])

  await host.evaluate(label, "document.querySelector('.search_box button').click()")
  await host.waitFor(label, "return document.getElementById('searchIframe').getAttribute('src')")
  await host.evaluate(label, "document.getElementById('start-btn').click()")
  await host.waitFor(label, "return location.host === 'localhost:38424' && document.getElementById('collection-panel') !== null")

  // The stored places and those loaded by scrolling (one of them repeats a
  // name, whose first place it sends again), then page 2.
  // The relay may reorder records, so rows are compared as a set.
  const rows = await waitForRows(host, 7)
  assert.deepEqual(rows.map((row) => row['名称']).sort(), [
    '카페 어니언 성수', '스타벅스 성수역점', '블루보틀 성수', '대림창고 갤러리 컬럼', '센터커피 서울숲점',
    '성수 베이커리 카페', 'Onion Seongsu Annex',
  ].sort())
  const onion = rows.find((row) => row['名称'] === '카페 어니언 성수')
  assert.deepEqual(onion, {
    ...onion,
    '搜索词': '성수 카페',
    '电话': '02-1644-1941',
    '评分': '12,345',
    '网站': 'https://booking.naver.com/booking/6/bizes/1001',
    '国家': '韩国',
    '城市': '서울',
    '纬度': '37.5447315',
    '经度': '127.0583541',
  })

  await host.waitFor(label, "return JSON.parse(sessionStorage.getItem('fixture-alerts') || '[]').includes('采集结束')",
    { timeoutMs: 20000 })
  assert.deepEqual(await host.evaluate(label, panelState), { start: 'inline-block', pause: 'none', back: 'inline-block', counter: '8' })
  assert.deepEqual(await fixtureAlerts(host, label), ['采集结束'])
  assert.equal((await waitForRows(host, 7)).length, 7, 'no record came twice')

  await host.evaluate(label, "document.getElementById('back-btn').click()")
  await host.waitFor(label, "return location.host === '127.0.0.1:38423' && document.readyState === 'complete'")
  await host.waitFor(label, "return document.getElementById('collection-panel') !== null")
  await new Promise((resolve) => setTimeout(resolve, 300))
  assert.deepEqual(await host.evaluate(label, panelState), { start: 'inline-block', pause: 'none', back: 'none', counter: '--' })
})
