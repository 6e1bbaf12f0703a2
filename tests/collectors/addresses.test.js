// The site addresses that the scripts are built with agree with the
// catalogues that open the sites, and the test ones with the fixture server.
import { describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { FIXTURE_SITES } from '../fixtures/sites/server.mjs'

const json = (path) => JSON.parse(readFileSync(path, 'utf8'))
const CATALOGUE_ADDRESS = {
  'google_maps.js': 'googleMaps',
  'bing_maps.js': 'bingMaps',
  'yandex_maps.js': 'yandexMaps',
  'naver_maps.js': 'naverMap',
  'yahoo_maps.js': 'yahooMap',
  'yell.js': 'yell',
}

// A fixture catalogue address may carry the fixture page's own ?speed flag.
const withoutQuery = (address) => address.replace(/\?.*$/, '')

describe.each([
  ['the program', 'web/collect_source_list.json', 'web/script/site-addresses.json'],
  ['the tests', 'tests/fixtures/collect_source_list.json', 'tests/fixtures/sites/site-addresses.json'],
])('for %s', (_, cataloguePath, addressesPath) => {
  it('every catalogue entry opens the address its script is built with', () => {
    const addresses = json(addressesPath)
    const catalogue = json(cataloguePath)
    expect(catalogue.map((source) => source.script).sort()).toEqual(Object.keys(CATALOGUE_ADDRESS).sort())
    for (const source of catalogue) {
      expect(withoutQuery(source.url), source.script).toBe(addresses[CATALOGUE_ADDRESS[source.script]])
    }
  })
})

it('the test addresses name the same sites as the real ones, each served by the fixture server', () => {
  const real = json('web/script/site-addresses.json')
  const test = json('tests/fixtures/sites/site-addresses.json')
  expect(Object.keys(test).sort()).toEqual(Object.keys(real).sort())
  const served = Object.values(FIXTURE_SITES).map(({ host, port }) => `${host}:${port}`)
  for (const [key, address] of Object.entries(test)) {
    const hostAndPort = address.includes('://') ? new URL(address).host : address
    expect(served, key).toContain(hostAndPort)
  }
})

it('public addresses are https', () => {
  for (const [key, address] of Object.entries(json('web/script/site-addresses.json'))) {
    if (address.includes('://')) expect(address.startsWith('https://'), key).toBe(true)
  }
})
