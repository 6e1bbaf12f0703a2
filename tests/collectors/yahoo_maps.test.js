// Yahoo Japan map collector: the cache of the latest search response, the XHR
// tap against the fixture site, and the single sending pass.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { openSitePage } from './sitePage.js'
import { startFixtureSites } from '../fixtures/sites/server.mjs'
import fixtureAddresses from '../fixtures/sites/site-addresses.json'
import searchResults from '../fixtures/sites/yahoo/search-results.json'

let page
afterEach(() => page?.close())

const listing = (n, overrides = {}) => ({
  uid: `uid-${n}`,
  gid: `GID${n}`,
  name: `店 ${n}`,
  address: `東京都千代田区${n}`,
  coordinates: { lat: 35.68 + n / 100, lon: 139.76 },
  prefecture: '東京都',
  star: 3.5,
  tel: `03-0000-000${n}`,
  businessCategory: { main: { name: 'カフェ' } },
  ...overrides,
})

async function yahooPage({ listItems = 0 } = {}) {
  const items = Array.from({ length: listItems }, (_, i) => `<li class="SearchKeywordResults__listItem">${i}</li>`)
  const body = `<input class="SearchBoxKeyword__searchInputBox" value="カフェ"><input class="SearchBoxKeyword__searchInputBox" value="other">
    <ul>${items.join('')}</ul>`
  page = await openSitePage({ script: 'yahoo_maps.js', url: fixtureAddresses.yahooMap, body })
  return page
}

const cache = () => page.window.poiMap

describe('filing a search response', () => {
  it('prepares a record from a listing', async () => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1)] })
    expect(cache()['uid-1']).toEqual({
      id: 'uid-1',
      name: '店 1',
      address: '東京都千代田区1',
      lat: 35.69,
      lng: 139.76,
      country: '日本',
      city: '東京都',
      href: `${fixtureAddresses.yahooMap}place?gid=GID1&lat=35.69&lon=139.76&zoom=13&maptype=basic`,
      score: 3.5,
      tel: ['03-0000-0001'],
      label: 'カフェ',
    })
  })

  it.each([
    ['without tel gets an empty list', { tel: undefined }, { tel: [] }],
    ['without category has no label', { businessCategory: {} }, { label: undefined }],
    ['without coordinates has no position and no link', { coordinates: undefined }, { lat: undefined, lng: undefined, href: undefined }],
    ['without gid has no link', { gid: undefined }, { href: undefined }],
  ])('a listing %s', async (_, overrides, expected) => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1, overrides)] })
    expect(cache()['uid-1']).toMatchObject(expected)
  })

  it('keeps the first listing of a uid and skips listings without uid', async () => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1), null, listing(2, { uid: undefined }), listing(1, { name: 'later' }), listing(3)] })
    expect(Object.keys(cache())).toEqual(['uid-1', 'uid-3'])
    expect(cache()['uid-1'].name).toBe('店 1')
    expect(page.logs.filter((l) => l.level === 'error')).toHaveLength(2)
  })

  it('keeps the cache when the script is evaluated again in the page', async () => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1)] })
    page.evaluateAgain()
    expect(Object.keys(cache())).toEqual(['uid-1'])
  })

  it.each([
    ['an empty result list', { results: [] }],
    ['no result list', {}],
    ['a response that is not an object', null],
  ])('empties the cache at every response, also at %s', async (_, response) => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1)] })
    page.window.poiItemAdd(response)
    expect(cache()).toEqual({})
  })
})

describe('the tap on the site search', () => {
  let sites
  beforeAll(async () => { sites = await startFixtureSites(['yahoo']) })
  afterAll(() => sites?.stop())

  // A search the way the site makes it: its handler set before send.
  function siteSearch(path) {
    return new Promise((resolve) => {
      const xhr = new page.window.XMLHttpRequest()
      xhr.open('GET', `${sites.origins.yahoo}${path}`)
      xhr.onreadystatechange = () => { if (xhr.readyState === 4) resolve(xhr.responseText) }
      xhr.send()
    })
  }

  it('replaces the cache with each response and keeps it when a response does not parse', async () => {
    await yahooPage()
    const siteSaw = await siteSearch('/proxy/search?query=ramen')
    expect(JSON.parse(siteSaw)).toEqual(searchResults.ramen)
    expect(Object.keys(cache())).toEqual(['y-ramen-1', 'y-ramen-2'])
    expect(cache()['y-ramen-1'].name).toBe('らーめん 一番')

    await siteSearch('/proxy/search?query=sushi')
    expect(Object.keys(cache())).toEqual(['y-sushi-1', 'y-sushi-2'])

    await siteSearch('/proxy/search?query=broken')
    expect(Object.keys(cache())).toEqual(['y-sushi-1', 'y-sushi-2'])
    expect(page.logs.some((l) => l.level === 'error' && l.args[0] === '解析搜索结果失败:')).toBe(true)
    expect(page.logs.filter((l) => l.args[0] === '[拦截XHR] 请求地址:').length).toBeGreaterThan(3)
  })

  it('leaves other requests alone', async () => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1)] })
    await siteSearch('/?query=sushi')
    expect(Object.keys(cache())).toEqual(['uid-1'])
    expect(page.logs.some((l) => l.args[0] === '[拦截XHR] 请求地址:')).toBe(false)
  })
})

describe('a start', () => {
  it('refuses to start while the page lists no results', async () => {
    await yahooPage()
    page.window.poiItemAdd({ results: [listing(1)] })
    page.window.startHandle()
    expect(page.alerts.map((a) => a.text)).toEqual(['请先搜索要查找的内容'])
    expect(page.sent).toHaveLength(0)
  })

  it('sends the whole cache once with the search term, then ends with the panel idle', async () => {
    await yahooPage({ listItems: 1 })
    page.window.poiItemAdd({ results: [listing(1), listing(2, { tel: undefined })] })
    page.window.startHandle()
    expect(page.records()).toEqual([
      { ...page.window.poiMap['uid-1'], keyword: 'カフェ', source: 'Yahoo日本地图' },
      { ...page.window.poiMap['uid-2'], keyword: 'カフェ', source: 'Yahoo日本地图', tel: [] },
    ])
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '2' } }])
    expect(cache()['uid-1']).not.toHaveProperty('keyword')
    expect(page.window.KzMap).not.toHaveProperty('isCollecting')
  })

  it('sends the same listings again at a second start, counting from "--"', async () => {
    await yahooPage({ listItems: 1 })
    page.window.poiItemAdd({ results: [listing(1), listing(2)] })
    page.window.startHandle()
    page.window.startHandle()
    expect(page.records().map((r) => r.id)).toEqual(['uid-1', 'uid-2', 'uid-1', 'uid-2'])
    expect(page.panel().counter).toBe('2')
  })

  it('sends nothing after a response without results and still ends', async () => {
    await yahooPage({ listItems: 1 })
    page.window.poiItemAdd({ results: [listing(1)] })
    page.window.poiItemAdd({ results: [] })
    page.window.startHandle()
    expect(page.sent).toHaveLength(0)
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '--' } }])
  })
})
