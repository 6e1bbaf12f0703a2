// Yandex Maps collector: listings cached from the search responses that the
// fetch hook delivers, snippets matched to them by data-id, the record table,
// and the quiet end on a response without data.items.
import { afterEach, describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { openSitePage } from './sitePage.js'

const searchText = (n) => readFileSync(`tests/fixtures/sites/yandex/search-${n}.json`, 'utf8')
const listings = [1, 2].flatMap((n) => JSON.parse(searchText(n)).data.items)
const listing = (id) => structuredClone(listings.find((l) => l.id === id))
const SEARCH_URL = '/maps/api/search?text=%D0%BA%D0%BE%D1%84%D0%B5%D0%B9%D0%BD%D1%8F&page=1'

const snippet = (id) =>
  `<li class="search-snippet-view"><div class="search-snippet-view__body" data-id="${id}">${id}</div>` +
  '<div class="search-snippet-gallery-view"></div></li>'

const pageBody = (ids) =>
  '<div class="search-form-view__input"><input class="input__control" value="кофейня"></div>' +
  `<ul class="search-list-view__list">${ids.map(snippet).join('')}</ul>` +
  '<div class="search-filters-map-view"></div>'

let page
afterEach(() => page?.close())

async function yandexPage(ids = [], beforeScript) {
  page = await openSitePage({ script: 'yandex_maps.js', url: 'http://127.0.0.1:38422/maps', body: pageBody(ids), beforeScript })
  return page
}

const receive = (body, url = SEARCH_URL) => page.window.ReceiveFetchRes(url, typeof body === 'string' ? body : JSON.stringify(body))
const respond = (...items) => receive({ data: { items } })
const addSnippet = (id) => page.$('.search-list-view__list').append(snippet(id))
const start = () => page.$('#start-btn')[0].click()

// The record that the collector sends for one listing.
async function recordOf(item) {
  await yandexPage([item.id])
  respond(item)
  start()
  expect(page.records()).toHaveLength(1)
  return page.records()[0]
}

describe('the record of a listing', () => {
  it('maps every field of a full listing', async () => {
    expect(await recordOf(listing('1017418293'))).toEqual({
      id: '1017418293',
      name: 'Кофемания',
      address: 'Москва, Большая Никитская улица, 13/6с1',
      lat: 55.757421,
      lng: 37.604565,
      keyword: 'кофейня',
      source: 'Yandex地图',
      country: 'Россия',
      city: 'Москва',
      href: 'http://127.0.0.1:38422/maps/org/staraya_melnitsa/1017418293/?ll=37.604565%2C55.757421&z=15',
      score: '4.50',
      tel: ['+7 (495) 775-52-26', '+7 (800) 200-45-45'],
      telegram: ['https://t.me/coffeemania_ru'],
      viber: [],
      whatsapp: [],
      website: 'https://coffeemania.ru/',
      label: 'Кофейня',
    })
  })

  it.each([
    ['without fullAddress: address and city from address and compositeAddress.area', '229384756', {},
      { address: 'ул. Арбат, 10', city: 'Москва' }],
    ['fullAddress starting with a comma: city from compositeAddress.area', '80011223344',
      { fullAddress: ', Невский проспект, 28' }, { address: ', Невский проспект, 28', city: 'Санкт-Петербург' }],
    ['whole rating: two decimals', '80011223344', {}, { score: '4.00' }],
    ['three-decimal rating: rounded to two', '9988776655', {}, { score: '4.88' }],
    ['rating data without a value: no score', '2055018822', {}, { score: undefined }],
    ['no rating data: no score', '229384756', {}, { score: undefined }],
    ['rating given as text: two decimals', '80011223344', { ratingData: { ratingValue: '4.3' } }, { score: '4.30' }],
    ['empty phones: empty tel', '229384756', {}, { tel: [] }],
    ['no phones member: empty tel', '9988776655', {}, { tel: [] }],
    ['phone entries without a number are left out', '80011223344',
      { phones: [{ type: 'fax' }, null, { number: '+7 1' }] }, { tel: ['+7 1'] }],
    ['messenger links by type in order, others ignored', '229384756', {},
      { whatsapp: ['https://wa.me/74951234567', 'https://wa.me/74957654321'], viber: ['viber://chat?number=%2B74951234567'], telegram: [] }],
    ['no socialLinks: three empty messenger lists', '9988776655', {}, { telegram: [], viber: [], whatsapp: [] }],
    ['no urls: no website', '229384756', {}, { website: undefined }],
    ['no categories: no label', '229384756', { categories: [] }, { label: undefined }],
    ['no coordinates: no lat and lng, empty ll', '229384756', { coordinates: undefined },
      { lat: undefined, lng: undefined, href: 'http://127.0.0.1:38422/maps/org/staraya_melnitsa/229384756/?ll=%2C&z=15' }],
  ])('%s', async (_, id, changes, expected) => {
    const record = await recordOf({ ...listing(id), ...changes })
    for (const [field, value] of Object.entries(expected)) expect(record[field]).toStrictEqual(value)
  })

  it('sends the tel list and the messenger lists even when empty', async () => {
    await yandexPage(['229384756'])
    respond(listing('229384756'))
    start()
    expect(page.payloads()[0]).toContain('"tel":[]')
    expect(page.payloads()[0]).toContain('"telegram":[]')
  })
})

describe('the listing cache', () => {
  it('replaces a listing by a later one with the same id; the snippet sends the newer data', async () => {
    await yandexPage()
    respond(listing('1017418293'), listing('229384756'))
    respond({ ...listing('1017418293'), title: 'Кофемания (обновлено)' })
    expect(Object.keys(page.window.poiMap).sort()).toEqual(['1017418293', '229384756'])
    addSnippet('1017418293')
    start()
    expect(page.records().map((r) => r.name)).toEqual(['Кофемания (обновлено)'])
  })

  it('files the real responses of the fixture site', async () => {
    await yandexPage()
    receive(searchText(1))
    receive(searchText(2), '/maps/api/search?text=x&page=2')
    expect(Object.keys(page.window.poiMap).sort()).toEqual(listings.map((l) => l.id).sort())
  })

  it.each([
    ['a body that is not JSON', SEARCH_URL, '<html>502 Bad Gateway</html>', true],
    ['data.items that is no list', SEARCH_URL, '{"data":{"items":{"id":"1"}}}', true],
    ['another address', '/maps/api/suggest?text=x', JSON.stringify({ data: { items: [listing('229384756')] } }), false],
    ['a request object instead of an address', { url: SEARCH_URL }, JSON.stringify({ data: { items: [listing('229384756')] } }), false],
  ])('ignores %s', async (_, url, body, logsFailure) => {
    await yandexPage()
    respond(listing('1017418293'))
    expect(() => receive(body, url)).not.toThrow()
    expect(Object.keys(page.window.poiMap)).toEqual(['1017418293'])
    expect(page.window.KzMap.isCollecting).toBe(false)
    expect(page.logs.some((l) => l.level === 'info' && String(l.args[0]).includes('失败'))).toBe(logsFailure)
  })

  it('logs and skips listings without an id', async () => {
    await yandexPage()
    respond({ title: 'no id' }, null, listing('229384756'))
    expect(Object.keys(page.window.poiMap)).toEqual(['229384756'])
    expect(page.logs.some((l) => String(l.args[0]).includes('没有id'))).toBe(true)
  })

  it('logs every delivered response', async () => {
    await yandexPage()
    receive('{}', '/maps/api/other')
    expect(page.logs).toContainEqual({ level: 'info', args: ['ReceiveFetchRes:==>', '/maps/api/other', '{}'] })
  })
})

describe('a run', () => {
  it('refuses to start without result snippets', async () => {
    await yandexPage()
    start()
    expect(page.alerts.map((a) => a.text)).toEqual(['请先搜索要查找的内容'])
    expect(page.window.KzMap.isCollecting).toBe(false)
    expect(page.panel()).toMatchObject({ start: 'inline-block', pause: 'none' })
  })

  it('sends at once, keeps the keyword of its start, and sends each snippet once', async () => {
    await yandexPage(['1017418293', 'unknown-id', '229384756'])
    respond(listing('1017418293'), listing('229384756'), listing('80011223344'))
    start()
    expect(page.records().map((r) => r.id)).toEqual(['1017418293', '229384756'])
    expect(page.panel()).toMatchObject({ start: 'none', pause: 'inline-block', counter: '2' })

    page.$('.search-form-view__input input').val('другое')
    addSnippet('80011223344')
    page.clock.tick(5000)
    expect(page.records().map((r) => [r.id, r.keyword])).toEqual([
      ['1017418293', 'кофейня'], ['229384756', 'кофейня'], ['80011223344', 'кофейня'],
    ])
    expect(page.panel().counter).toBe('3')
  })

  it('logs and skips list items without a snippet id', async () => {
    await yandexPage(['1017418293'])
    respond(listing('1017418293'), listing('229384756'))
    page.$('.search-list-view__list').prepend('<li class="search-list-view__advert">реклама</li>')
    addSnippet('229384756')
    start()
    expect(page.records().map((r) => r.id)).toEqual(['1017418293', '229384756'])
    expect(page.logs.filter((l) => l.level === 'error' && String(l.args[1]).includes('data-id'))).toHaveLength(1)
  })

  it('scrolls the last snippet into view every 5 seconds until the run ends', async () => {
    await yandexPage(['1017418293', '229384756'])
    respond(listing('1017418293'))
    start()
    page.clock.tick(4999)
    expect(page.scrolled).toHaveLength(0)
    page.clock.tick(1)
    expect(page.scrolled).toHaveLength(1)
    expect(page.scrolled[0].element).toBe(page.$('.search-snippet-view').last()[0])
    expect(page.scrolled[0].options).toEqual({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
    page.$('#pause-btn')[0].click()
    page.clock.tick(20000)
    expect(page.scrolled).toHaveLength(1)
  })

  it('ends at the fourth empty pass with the panel idle and the end alert', async () => {
    await yandexPage(['1017418293'])
    respond(listing('1017418293'))
    start()
    page.clock.tick(3 * 5000)
    expect(page.alerts).toEqual([])
    page.clock.tick(5000)
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '1' } }])
    expect(page.window.KzMap.isCollecting).toBe(false)
  })

  it('ends quietly on a response without data.items; the pending pass still runs once', async () => {
    await yandexPage(['1017418293'])
    respond(listing('1017418293'), listing('229384756'))
    start()
    receive({ type: 'captcha', captcha: { captchaPage: '/showcaptcha' } })
    expect(page.window.KzMap.isCollecting).toBe(false)
    expect(page.panel()).toMatchObject({ start: 'none', pause: 'inline-block' })

    addSnippet('229384756')
    page.clock.tick(5000)
    expect(page.records().map((r) => r.id)).toEqual(['1017418293', '229384756'])
    page.clock.tick(60000)
    expect(page.records()).toHaveLength(2)
    expect(page.scrolled).toHaveLength(0)
    expect(page.alerts).toEqual([])

    page.$('#pause-btn')[0].click()
    expect(page.panel()).toMatchObject({ start: 'inline-block', pause: 'none' })
  })

  it('goes on after a response whose data.items is empty', async () => {
    await yandexPage(['1017418293'])
    respond(listing('1017418293'))
    start()
    respond()
    expect(page.window.KzMap.isCollecting).toBe(true)
    expect(Object.keys(page.window.poiMap)).toEqual(['1017418293'])
  })
})

describe('the panel', () => {
  it('stands at the top centre, with the gallery rule, and moves with the filter bar', async () => {
    const filterBarShown = { value: false }
    await yandexPage([], (window) => {
      Object.defineProperty(window.HTMLElement.prototype, 'offsetWidth', {
        get() { return filterBarShown.value && this.classList.contains('search-filters-map-view') ? 300 : 0 },
      })
    })
    const panel = page.$('#collection-panel')
    expect(panel[0].style.top).toBe('0px')
    expect(panel[0].style.right).toBe('calc(50vw - 200px)')
    expect(panel.find('h2')[0].style.marginTop).toBe('15px')
    expect(panel.find('style').text()).toContain('.search-snippet-gallery-view { display: none!important; }')

    filterBarShown.value = true
    page.clock.tick(1500)
    expect(panel[0].style.top).toBe('100px')
    expect(panel[0].style.right).toBe('calc(50vw - 200px)')
    filterBarShown.value = false
    page.clock.tick(1500)
    expect(panel[0].style.top).toBe('0px')
    // jsdom rewrites calc() terms; the browser keeps "calc(50vw - 265px - 22px)".
    expect(panel[0].style.right).toMatch(/^calc\(50vw .*265px.*22px|^calc\(50vw .*22px.*265px/)
  })
})
