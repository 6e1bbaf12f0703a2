// Google Maps collector: listings filed from search responses, cards matched
// to them, the XHR tap against the fixture site's real responses.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { cardHtml, openGooglePage } from './googlePage.js'
import { listing, listingEntry, searchResponse } from '../fixtures/sites/google/listings.mjs'
import { startFixtureSites } from '../fixtures/sites/server.mjs'

let page
afterEach(() => page?.close())

async function googlePage(body) {
  page = await openGooglePage(body)
  return page
}

const file = (...listings) => page.file(...listings)

describe('filing listings from a search response', () => {
  it('builds the prepared record from the listing entry', async () => {
    await googlePage()
    file(listing(1))
    const id = listing(1).id
    expect(page.window.poiMap[id]).toEqual({
      id,
      name: 'Café Nummer 1',
      address: '1 Rue de Rivoli, 75001 Paris, France',
      lat: 48.851,
      lng: 2.351,
      country: '',
      city: 'Paris',
      href: '',
      score: 4.1,
      tel: ['+33 1 42 60 01 00'],
      website: 'https://cafe1.example.fr/',
      label: 'Café,Restaurant',
    })
  })

  it.each([
    ['empty E[39] falls back to E[18]', { address: '' }, { address: '1 Rue de Rivoli' }],
    ['empty E[82][3] takes E[166] up to its first space', { city: '' }, { city: 'Paris' }],
    ['missing E[82] takes E[166] up to its first space', { city: undefined, locality: 'Lyon 2e arr.' }, { city: 'Lyon' }],
    ['no phone entries give an empty list', { phones: [] }, { tel: [] }],
    ['missing E[178] gives an empty list', { phones: undefined }, { tel: [] }],
    ['phone entries without a number are left out', { phones: ['+33 1', '', '+33 2'] }, { tel: ['+33 1', '+33 2'] }],
    ['missing E[13] leaves label undefined', { categories: undefined }, { label: undefined }],
    ['missing E[7] leaves website undefined', { website: undefined }, { website: undefined }],
    ['missing E[9] leaves lat and lng undefined', { lat: undefined }, { lat: undefined, lng: undefined }],
    ['missing E[4] leaves score undefined', { score: undefined }, { score: undefined }],
    ['missing name stays undefined, not null', { name: undefined }, { name: undefined }],
  ])('%s', async (_, overrides, expected) => {
    await googlePage()
    file(listing(1, overrides))
    for (const [key, value] of Object.entries(expected)) {
      expect(page.window.poiMap[listing(1).id][key]).toEqual(value)
    }
  })

  it('keeps the first entry for an id, within a response and across responses', async () => {
    await googlePage()
    file(listing(1), listing(1, { name: 'second in the same response' }))
    file(listing(1, { name: 'from a later response' }), listing(2))
    expect(page.window.poiMap[listing(1).id].name).toBe('Café Nummer 1')
    expect(Object.keys(page.window.poiMap)).toHaveLength(2)
  })

  it('skips what is no listing and logs a listing without id', async () => {
    await googlePage()
    const R = searchResponse([listingEntry(listing(1))])
    R[64].unshift(null, [null], [null, null], 'text', [null, ['no', null]])
    R[64].push([null, listingEntry(listing(2))])
    page.window.poiItemAdd(R)
    expect(Object.keys(page.window.poiMap)).toEqual([listing(1).id, listing(2).id])
    expect(page.logs.some((l) => l.level === 'error' && String(l.args[0]).includes('id'))).toBe(true)
  })

  it.each([
    ['no R[64]', []],
    ['an empty R[64]', (() => { const R = []; R[64] = []; return R })()],
  ])('a response with %s changes nothing', async (_, R) => {
    await googlePage()
    page.window.poiItemAdd(R)
    expect(page.window.poiMap).toEqual({})
  })
})

describe('matching cards to listings during a run', () => {
  it('sends a copy with keyword, source and the link of the card; the cache stays', async () => {
    const l = listing(7)
    await googlePage(`<input id="searchboxinput" value="café paris"><div role="feed">${cardHtml(l)}</div>`)
    file(l)
    page.click('#start-btn')
    expect(page.records()).toEqual([{
      ...page.window.poiMap[l.id],
      href: `https://maps.example/place/${l.id}`,
      keyword: 'café paris',
      source: '谷歌地图',
    }])
    expect(page.window.poiMap[l.id].href).toBe('')
    expect(page.window.poiMap[l.id].keyword).toBeUndefined()
  })

  it('decodes a jslog whose id has non-ASCII characters', async () => {
    const l = listing(1, { id: 'ÿ-地点-1' })
    await googlePage(cardHtml(l))
    file(l)
    page.click('#start-btn')
    expect(page.records().map((r) => r.id)).toEqual(['ÿ-地点-1'])
  })

  it('takes .THOPZb cards only where the page has no .CpccDe', async () => {
    const [a, b] = [listing(1), listing(2)]
    await googlePage(cardHtml(a, { cls: 'THOPZb' }) + cardHtml(b, { cls: 'THOPZb' }))
    file(a, b)
    page.click('#start-btn')
    expect(page.records().map((r) => r.name)).toEqual(['Café Nummer 1', 'Café Nummer 2'])

    page.close()
    await googlePage(cardHtml(a, { cls: 'THOPZb' }) + cardHtml(b))
    file(a, b)
    page.click('#start-btn')
    expect(page.records().map((r) => r.name)).toEqual(['Café Nummer 2'])
  })

  it('marks and skips cards it cannot read, and goes on with the others', async () => {
    const cards = [
      cardHtml(listing(1), { jslog: null }),
      cardHtml(listing(2), { jslog: 'track:click; metadata:%%%' }),
      cardHtml(listing(3), { jslog: `metadata:${Buffer.from('{"not":"array"}').toString('base64')}` }),
      cardHtml(listing(4), { jslog: 'track:click' }),
      cardHtml(listing(5)),
      cardHtml(listing(6)), // not in the cache: marked, not sent
    ]
    await googlePage(cards.join(''))
    file(listing(1), listing(2), listing(3), listing(4), listing(5))
    page.click('#start-btn')
    expect(page.records().map((r) => r.name)).toEqual(['Café Nummer 5'])
    expect(page.$('.CpccDe:not(.acquired)')).toHaveLength(0)
    expect(page.logs.filter((l) => l.level === 'error')).toHaveLength(4)

    // The unmatched card is not examined again in this run, even once its listing is there.
    file(listing(6))
    page.clock.tick(5000)
    expect(page.records()).toHaveLength(1)
  })
})

describe('the XHR tap on the fixture site', () => {
  let sites
  beforeAll(async () => { sites = await startFixtureSites(['google']) })
  afterAll(() => sites?.stop())

  // Sends an XHR from the page the way the site does, with its own handler
  // set before send; resolves when that handler has seen readyState 4.
  function siteRequest(path) {
    return new Promise((resolve) => {
      const xhr = new page.window.XMLHttpRequest()
      const states = []
      xhr.open('GET', path)
      xhr.onreadystatechange = function () {
        states.push(xhr.readyState)
        if (xhr.readyState === 4) resolve({ states, text: xhr.responseText, self: this === xhr })
      }
      xhr.send()
    })
  }

  it('files the listings of a search response and still calls the site handler', async () => {
    await googlePage()
    const answer = await siteRequest('/search?tbm=map&q=cafe&page=0')
    expect(answer.states.at(-1)).toBe(4)
    expect(answer.self).toBe(true)
    expect(answer.text.endsWith('/*""*/')).toBe(true)
    expect(Object.keys(page.window.poiMap)).toHaveLength(8)
    expect(page.window.poiMap[listing(1).id].name).toBe('Café Nummer 1')
    expect(page.logs.some((l) => l.args[0] === '[拦截XHR] 请求地址:')).toBe(true)
    expect(page.logs.some((l) => l.args[0] === '[拦截XHR] 响应状态:' && l.args[1] === 4 && l.args[2] === 200)).toBe(true)
  })

  it('logs and drops a malformed response; the cache keeps what it had', async () => {
    await googlePage()
    await siteRequest('/search?tbm=map&q=cafe&page=0')
    const answer = await siteRequest('/search?tbm=map&q=broken')
    expect(answer.states.at(-1)).toBe(4)
    expect(Object.keys(page.window.poiMap)).toHaveLength(8)
    expect(page.logs.some((l) => l.level === 'error' && l.args[0] === '解析搜索结果失败:')).toBe(true)
  })

  it('leaves requests without the marker alone', async () => {
    await googlePage()
    const answer = await siteRequest('/search?q=cafe&page=0&tbm=map')
    expect(answer.states.at(-1)).toBe(4)
    expect(page.window.poiMap).toEqual({})
    expect(page.logs.some((l) => String(l.args[0]).startsWith('[拦截XHR]'))).toBe(false)
  })

})
