// Every collection script declares the page globals of its site by name, and
// none of the others.
import { afterEach, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { openSitePage } from './sitePage.js'

const addresses = JSON.parse(readFileSync('tests/fixtures/sites/site-addresses.json', 'utf8'))
const ALL = ['startHandle', 'pauseHandle', 'addCrawlerTotal', 'KzMap', 'poiMap', 'poiItemAdd', 'ReceiveFetchRes', 'nextPageInterval']

let page
afterEach(() => page?.close())

it.each([
  ['google_maps.js', addresses.googleMaps, ['startHandle', 'poiMap', 'poiItemAdd', 'nextPageInterval']],
  ['bing_maps.js', addresses.bingMaps, []],
  ['yandex_maps.js', addresses.yandexMaps, ['poiMap', 'poiItemAdd', 'ReceiveFetchRes', 'nextPageInterval']],
  ['naver_maps.js', addresses.naverMap, ['startHandle', 'poiMap', 'poiItemAdd', 'ReceiveFetchRes', 'nextPageInterval']],
  ['yahoo_maps.js', addresses.yahooMap, ['startHandle', 'poiMap', 'poiItemAdd']],
  ['yell.js', addresses.yell, ['startHandle']],
])('%s declares its page globals', async (script, url, own) => {
  page = await openSitePage({ script, url })
  const expected = ['pauseHandle', 'addCrawlerTotal', 'KzMap', ...own]
  const declared = ALL.filter((name) => Object.getOwnPropertyDescriptor(page.window, name))
  expect(declared.sort()).toEqual(expected.sort())
  expect(page.window.KzMap.isCollecting ?? false).toBe(false)
  if ('nextPageInterval' in page.window) expect(page.window.nextPageInterval).toBe(null)
})
