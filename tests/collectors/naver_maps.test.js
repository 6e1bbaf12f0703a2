// NAVER Map collector: the start on the map page, the run that starts by
// itself on the place-list page, place summaries filed by name from
// __APOLLO_STATE__ and GraphQL responses, and the page turn.
import { afterEach, describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { openSitePage } from './sitePage.js'

const fixture = (name) => JSON.parse(readFileSync(`tests/fixtures/sites/naver/place/${name}`, 'utf8'))
const apolloState = fixture('apollo-state.json')
const graphqlMore = fixture('graphql-more.json')

const MAP_URL = 'http://127.0.0.1:38423/'
const LIST_URL = 'http://localhost:38424/place/list?query=%EC%84%B1%EC%88%98%20%EC%B9%B4%ED%8E%98'
const GRAPHQL_URL = 'http://localhost:38424/graphql'
const KEYWORD = '성수 카페'

const entry = (name) => `<li class="VLTHu OW9LQ"><a class="P7gyV"><span class="YwYLL">${name}</span></a><div class="place_thumb"></div></li>`
const names = (state) => Object.values(state).filter((p) => p.__typename === 'PlaceSummary').map((p) => p.name)

let page
afterEach(() => page?.close())

// The place-list page with the given entries, its stored places and its
// search term; page controls as [aria-disabled, ...].
async function listPage({ entries = names(apolloState), apollo = apolloState, keyword = KEYWORD, controls = ['true', 'true'] } = {}) {
  const counterAtSend = []
  page = await openSitePage({
    script: 'naver_maps.js',
    url: LIST_URL,
    body: `<div id="_pcmap_list_scroll_container"><ul>${entries.map(entry).join('')}</ul></div>` +
      controls.map((disabled) => `<a class="eUTV2" role="button" aria-disabled="${disabled}"></a>`).join(''),
    beforeScript(window) {
      window.__APOLLO_STATE__ = structuredClone(apollo)
      if (keyword !== null) window.__PLACE_STATE__ = { query: { query: keyword } }
      const invoke = window.__HOST_IPC__.invoke
      window.__HOST_IPC__.invoke = (command, args) => {
        counterAtSend.push(window.document.getElementById('crawler-total').textContent)
        return invoke(command, args)
      }
    },
  })
  page.counterAtSend = counterAtSend
  return page
}

const receive = (body, url = GRAPHQL_URL) => page.window.ReceiveFetchRes(url, typeof body === 'string' ? body : JSON.stringify(body))
const graphqlAnswer = (items) => [{ data: { businesses: { total: items.length, items } } }]
const summary = (id, name, more = {}) => ({ __typename: 'PlaceSummary', id, name, x: '127.1', y: '37.5', ...more })

describe('the map page', () => {
  async function mapPage(frame) {
    page = await openSitePage({ script: 'naver_maps.js', url: MAP_URL, body: frame })
    return page
  }

  it('refuses to start before a search has given the results frame an address', async () => {
    await mapPage('<iframe id="searchIframe"></iframe>')
    page.$('#start-btn')[0].click()
    expect(page.alerts.map((a) => a.text)).toEqual(['请先搜索要查找的内容'])
    expect(page.panel()).toMatchObject({ start: 'inline-block', pause: 'none' })
  })

  it('moves the window to the results frame\'s address and stays idle', async () => {
    await mapPage(`<iframe id="searchIframe" src="${LIST_URL}"></iframe>`)
    page.$('#start-btn')[0].click()
    expect(page.alerts).toEqual([])
    expect(page.window.KzMap.isCollecting).toBe(false)
    expect(page.panel()).toMatchObject({ start: 'inline-block', pause: 'none' })
    // jsdom does not load other documents; it reports the attempt.
    expect(page.logs.some((l) => l.level === 'jsdomError' && /navigation/i.test(l.args[0].message))).toBe(true)
  })

  it('does not start by itself and keeps the back button hidden', async () => {
    await mapPage('<iframe id="searchIframe"></iframe>')
    page.clock.tick(5000)
    expect(page.$('#back-btn')[0].style.display).toBe('none')
    expect(page.window.KzMap.isCollecting).toBe(false)
  })
})

describe('the place-list page', () => {
  it('starts by itself 500 ms after loading, back button shown, first pass 3 s later', async () => {
    await listPage()
    page.clock.tick(499)
    expect(page.window.KzMap.isCollecting).toBe(false)
    page.clock.tick(1)
    expect(page.window.KzMap.isCollecting).toBe(true)
    expect(page.$('#back-btn')[0].style.display).toBe('inline-block')
    expect(page.panel()).toEqual({ start: 'none', pause: 'inline-block', counter: '--' })
    page.clock.tick(2999)
    expect(page.records()).toHaveLength(0)
    page.clock.tick(1)
    expect(page.records().map((r) => r.name)).toEqual(names(apolloState))
  })

  it('builds the record of a stored place, with the unencoded search term in href', async () => {
    await listPage()
    page.clock.tick(3500)
    expect(page.records()[0]).toEqual({
      id: '1183924093',
      name: '카페 어니언 성수',
      address: '서울 성동구 아차산로9길 8 1층',
      lat: '37.5447315',
      lng: '127.0583541',
      country: '韩国',
      city: '서울',
      href: 'http://127.0.0.1:38423/p/search/성수 카페/place/1183924093',
      score: '12,345',
      tel: ['02-1644-1941'],
      website: 'https://booking.naver.com/booking/6/bizes/1001',
      label: '카페,디저트',
      keyword: '성수 카페',
      source: 'Naver地图',
    })
  })

  it.each([
    ['no phone and no booking address', '스타벅스 성수역점', { tel: [], website: undefined, score: '3,210' }],
    ['no fullAddress: no address and no city', '블루보틀 성수', { address: undefined, city: undefined }],
  ])('%s', async (_, name, expected) => {
    await listPage({ entries: [name] })
    page.clock.tick(3500)
    const record = page.records()[0]
    for (const [field, value] of Object.entries(expected)) expect(record[field]).toStrictEqual(value)
  })

  it('counts a record before sending it', async () => {
    await listPage()
    page.clock.tick(3500)
    expect(page.counterAtSend).toEqual(['1', '2', '3'])
  })

  it('logs and skips entries without a name element', async () => {
    await listPage({ entries: ['카페 어니언 성수'] })
    page.$('ul').first().prepend('<li class="OW9LQ"><span class="ad">광고</span></li>')
    page.clock.tick(3500)
    expect(page.records().map((r) => r.name)).toEqual(['카페 어니언 성수'])
    expect(page.logs.filter((l) => l.level === 'error' && String(l.args[1]).includes('名称'))).toHaveLength(1)
  })

  it('reads the search term at every pass', async () => {
    await listPage({ entries: ['카페 어니언 성수'] })
    page.clock.tick(3500)
    page.window.__PLACE_STATE__.query.query = '서울숲'
    page.$('ul').first().append(entry('스타벅스 성수역점'))
    page.clock.tick(10000)
    expect(page.records().map((r) => [r.keyword, r.href])).toEqual([
      ['성수 카페', 'http://127.0.0.1:38423/p/search/성수 카페/place/1183924093'],
      ['서울숲', 'http://127.0.0.1:38423/p/search/서울숲/place/36172933'],
    ])
  })

  it('sends places without a search term in the page, logging its absence', async () => {
    await listPage({ entries: ['카페 어니언 성수'], keyword: null })
    page.clock.tick(3500)
    expect(page.records()[0].href).toBe('http://127.0.0.1:38423/p/search//place/1183924093')
    expect(page.records()[0]).not.toHaveProperty('keyword')
    expect(page.logs.some((l) => String(l.args[0]).includes('__PLACE_STATE__'))).toBe(true)
  })

  it('passes every 10 seconds and scrolls the first list every 100 ms', async () => {
    await listPage({ entries: ['카페 어니언 성수'] })
    page.clock.tick(600)
    expect(page.scrolled.length).toBe(1)
    expect(page.scrolled[0].element).toBe(page.$('.OW9LQ').last()[0])
    expect(page.scrolled[0].options).toEqual({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
    page.clock.tick(2900)
    receive(graphqlMore)
    page.$('ul').first().append(entry('센터커피 서울숲점'))
    page.clock.tick(9999)
    expect(page.records()).toHaveLength(1)
    page.clock.tick(1)
    expect(page.records().map((r) => r.name)).toEqual(['카페 어니언 성수', '센터커피 서울숲점'])
  })

  it('ends at the fourth empty pass with the end alert and stops scrolling', async () => {
    await listPage({ entries: ['카페 어니언 성수'] })
    page.clock.tick(3500 + 3 * 10000)
    expect(page.alerts).toEqual([])
    page.clock.tick(10000)
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '1' } }])
    const scrolls = page.scrolled.length
    page.clock.tick(1000)
    expect(page.scrolled.length).toBe(scrolls)
  })

  it.each([
    ['two controls, the second enabled', ['true', 'false'], [0, 1]],
    ['two controls, the second disabled', ['false', 'true'], [0, 0]],
    ['two controls, the second without the attribute', ['false', null], [0, 0]],
    ['one control', ['false'], [0]],
    ['three controls', ['true', 'false', 'false'], [0, 0, 0]],
  ])('turns the page at every pass only with exactly two controls, the second enabled: %s', async (_, controls, clicks) => {
    await listPage({ controls: controls.map((c) => c ?? '') })
    if (controls.includes(null)) page.$('.eUTV2').eq(1).removeAttr('aria-disabled')
    const counted = controls.map(() => 0)
    page.$('.eUTV2').each((i, control) => control.addEventListener('click', () => counted[i]++))
    page.clock.tick(3500)
    expect(counted).toEqual(clicks)
    page.clock.tick(10000)
    expect(counted).toEqual(clicks.map((n) => n * 2))
  })

  it('evaluated again during a run: the earlier run stops, one new run starts and keeps the filed places', async () => {
    await listPage({ entries: ['카페 어니언 성수'] })
    page.clock.tick(500)
    receive(graphqlMore)
    page.clock.tick(3000)
    expect(page.records()).toHaveLength(1)

    page.evaluateAgain()
    page.$('ul').first().append(entry('센터커피 서울숲점'))
    page.clock.tick(3500)
    expect(page.records().map((r) => r.name)).toEqual(['카페 어니언 성수', '카페 어니언 성수', '센터커피 서울숲점'])
    expect(page.panel()).toEqual({ start: 'none', pause: 'inline-block', counter: '2' })

    page.clock.tick(60000)
    expect(page.alerts.map((a) => a.text)).toEqual(['采集结束'])
    const scrolls = page.scrolled.length
    page.clock.tick(1000)
    expect(page.scrolled.length).toBe(scrolls)
  })

  it('goes back one page with the back button', async () => {
    await listPage()
    let back = 0
    page.window.history.back = () => back++
    page.$('#back-btn')[0].click()
    expect(back).toBe(1)
  })
})

describe('filing place summaries', () => {
  it('files the stored places under their names, skipping other kinds', async () => {
    await listPage()
    page.clock.tick(500)
    expect(Object.keys(page.window.poiMap)).toEqual(names(apolloState))
    expect(page.window.poiMap['카페 어니언 성수'].href).toBe('')
  })

  it('keeps the first place of a name: one cache entry, every entry of that name sends it', async () => {
    await listPage({ entries: ['스타벅스 성수역점', '카페 어니언 성수', '스타벅스 성수역점'] })
    page.clock.tick(500)
    receive(graphqlMore)
    expect(page.window.poiMap['스타벅스 성수역점'].id).toBe('36172933')
    expect(page.window.poiMap['광고 카페 성수']).toBeUndefined()
    expect(page.window.poiMap['센터커피 서울숲점'].tel).toEqual([])
    page.clock.tick(3000)
    expect(page.records().map((r) => r.id)).toEqual(['36172933', '1183924093', '36172933'])
  })

  it('files the places of a GraphQL response', async () => {
    await listPage()
    receive(graphqlMore)
    expect(Object.keys(page.window.poiMap)).toEqual(['대림창고 갤러리 컬럼', '스타벅스 성수역점', '센터커피 서울숲점'])
  })

  it.each([
    ['an empty array', []],
    ['a first element without items', [{ data: { businesses: { total: 0 } } }]],
    ['a first element with empty items', graphqlAnswer([])],
    ['an object instead of an array', { data: { businesses: { items: [summary('1', 'A')] } } }],
    ['an errors answer', [{ errors: [{ message: 'rate limited' }] }]],
  ])('changes nothing on %s', async (_, answer) => {
    await listPage()
    expect(() => receive(answer)).not.toThrow()
    expect(page.window.poiMap).toEqual({})
  })

  it.each([
    ['a body that is not JSON', GRAPHQL_URL, '<!doctype html><p>error</p>', true],
    ['another address', 'http://localhost:38424/api/other', JSON.stringify(graphqlAnswer([summary('1', 'A')])), false],
    ['the place page\'s own host', 'http://localhost:38424/place/graphql', JSON.stringify(graphqlAnswer([summary('1', 'A')])), false],
    ['a request object', { url: GRAPHQL_URL }, JSON.stringify(graphqlAnswer([summary('1', 'A')])), false],
  ])('ignores %s', async (_, url, body, logsFailure) => {
    await listPage()
    expect(() => receive(body, url)).not.toThrow()
    expect(page.window.poiMap).toEqual({})
    expect(page.logs.some((l) => l.level === 'info' && String(l.args[0]).includes('失败'))).toBe(logsFailure)
  })

  it('skips summaries without a name and survives a page without stored places', async () => {
    await listPage({ apollo: null })
    receive(graphqlAnswer([summary('1', null), summary('2', 'B'), null, 'text']))
    page.clock.tick(3500)
    expect(Object.keys(page.window.poiMap)).toEqual(['B'])
    expect(page.window.KzMap.isCollecting).toBe(true)
  })
})
