// Bing Maps collector: records from the items' data-entity, the place
// breadcrumb, the phone splitting, the next-arrow paging and the end of a run.
import { afterEach, describe, expect, it } from 'vitest'
import { openSitePage } from './sitePage.js'
import fixtureAddresses from '../fixtures/sites/site-addresses.json'

let page
afterEach(() => page?.close())

const attribute = (text) => text.replace(/&/g, '&amp;').replace(/'/g, '&#39;')

const entity = (n, overrides = {}) => ({
  entity: {
    id: `ypid:${n}`,
    title: `Café ${n}`,
    address: `${n} Rue de Rivoli, 75001 Paris`,
    phone: `0142600${n}`,
    website: `https://cafe${n}.example/`,
    primaryCategoryName: 'Café',
    ...overrides,
  },
  routablePoint: { latitude: 48.85 + n / 1000, longitude: 2.35 },
})

// An item: an entity object, a raw data-entity text, or null for none.
function itemHtml(item) {
  const data = item === null ? '' : ` data-entity='${attribute(typeof item === 'string' ? item : JSON.stringify(item))}'`
  return `<li class="listings-item"${data}><div class="b_factrow">street</div><div class="b_factrow">Bakery</div></li>`
}

function bingBody({ segments = ['France', 'Paris'], variant, items = [], arrow = 'none' } = {}) {
  return [
    '<input id="maps_sb" value="café paris">',
    ...segments.map((place) => `<div class="geochainSegment"><ul><li>${place}</li></ul></div>`),
    variant ? `<div class="maps-variant" data-entity='${attribute(JSON.stringify({ entity: { title: variant } }))}'></div>` : '',
    `<ul id="listings">${items.map(itemHtml).join('')}</ul>`,
    `<span class="bm_rightChevron" style="display: ${arrow}">›</span>`,
  ].join('\n')
}

// jsdom lays nothing out; jQuery's :visible then goes by the display style.
function visibleUnlessHidden(window) {
  Object.defineProperty(window.HTMLElement.prototype, 'offsetWidth', {
    get() { return window.getComputedStyle(this).display === 'none' ? 0 : 1 },
  })
}

async function bingPage(options) {
  page = await openSitePage({ script: 'bing_maps.js', url: fixtureAddresses.bingMaps, body: bingBody(options), beforeScript: visibleUnlessHidden })
  return page
}

// Starts a run and lets its first pass happen.
function startAndFirstPass() {
  page.window.document.getElementById('start-btn').click()
  page.clock.tick(2000)
}

describe('record of a result item', () => {
  it('reads the entity, the breadcrumb and the search box', async () => {
    await bingPage({ items: [entity(1)] })
    startAndFirstPass()
    expect(page.records()).toEqual([{
      id: 'ypid:1',
      name: 'Café 1',
      country: 'France',
      city: 'Paris',
      address: '1 Rue de Rivoli, 75001 Paris',
      lat: 48.851,
      lng: 2.35,
      keyword: 'café paris',
      source: '必应地图',
      href: 'https://cafe1.example/',
      score: '--',
      tel: ['01426001'],
      website: 'https://cafe1.example/',
      label: 'Café',
    }])
  })

  it.each([
    ['without phone', undefined, []],
    ['with an empty phone', '', []],
    ['with one number', '+33142600001', ['+33142600001']],
    ['with spaces', '+33 1 42 60', ['+33', '1', '42', '60']],
    ['with commas', '0142600001,0142600002', ['0142600001', '0142600002']],
    ['with comma and space, keeping the empty piece', '01, 02', ['01', '', '02']],
  ])('phone %s', async (_, phone, tel) => {
    await bingPage({ items: [entity(1, { phone })] })
    startAndFirstPass()
    expect(page.records()[0].tel).toEqual(tel)
  })

  it('takes the Bing maps page as href and leaves website out when the listing has none', async () => {
    await bingPage({ items: [entity(1, { website: '' }), entity(2, { website: undefined })] })
    startAndFirstPass()
    for (const record of page.records()) expect(record).not.toHaveProperty('website')
    expect(page.records().map((r) => r.href)).toEqual([fixtureAddresses.bingMapsChina, fixtureAddresses.bingMapsChina])
  })

  it('takes the second fact row as label when the category is empty', async () => {
    await bingPage({ items: [entity(1, { primaryCategoryName: '' })] })
    startAndFirstPass()
    expect(page.records()[0].label).toBe('Bakery')
  })

  it.each([
    ['no second segment', { segments: ['France'], variant: 'Lyon, Auvergne-Rhône-Alpes, France' }, 'France', 'Lyon'],
    ['an empty second segment', { segments: ['France', ''], variant: 'Lyon' }, 'France', 'Lyon'],
    ['no second segment and no place variant', { segments: ['France'] }, 'France', undefined],
  ])('city with %s', async (_, options, country, city) => {
    await bingPage({ ...options, items: [entity(1)] })
    startAndFirstPass()
    expect(page.records()[0]).toMatchObject({ country })
    expect(page.records()[0].city).toBe(city)
  })

  it('marks and skips items without data-entity, with bad JSON or without id, and sends the rest', async () => {
    await bingPage({ items: [null, entity(1), '{"entity": {', JSON.stringify({ entity: { title: 'no id' } }), 'null', entity(2)] })
    startAndFirstPass()
    expect(page.records().map((r) => r.id)).toEqual(['ypid:1', 'ypid:2'])
    expect(page.$('.listings-item:not(.acquired)')).toHaveLength(0)
    expect(page.logs.filter((l) => l.level === 'error')).toHaveLength(3)
    page.clock.tick(6000)
    expect(page.sent).toHaveLength(2)
  })
})

describe('a run', () => {
  it('refuses to start before a search shows the breadcrumb', async () => {
    await bingPage({ segments: [], items: [entity(1)] })
    page.window.document.getElementById('start-btn').click()
    page.clock.tick(60000)
    expect(page.alerts.map((a) => a.text)).toEqual(['请先搜索要查找的内容'])
    expect(page.sent).toHaveLength(0)
    expect(page.panel()).toMatchObject({ start: 'inline-block', pause: 'none', counter: '--' })
  })

  it('turns the pages with the arrow at every pass and ends at the fourth empty pass', async () => {
    await bingPage({ items: [entity(1), entity(2)], arrow: 'inline-block' })
    const pages = [[entity(3)], [entity(4), entity(5)]]
    const arrow = page.$('.bm_rightChevron')[0]
    let clicks = 0
    arrow.addEventListener('click', () => {
      clicks++
      const next = pages.shift()
      if (next) page.$('#listings').html(next.map(itemHtml).join(''))
      if (!pages.length) arrow.style.display = 'none'
    })
    page.window.document.getElementById('start-btn').click()
    page.clock.tick(1999)
    expect(page.sent).toHaveLength(0)
    page.clock.tick(1)
    expect(page.records().map((r) => r.id)).toEqual(['ypid:1', 'ypid:2'])
    expect(page.panel().counter).toBe('2')
    page.clock.tick(6000)
    expect(page.records().map((r) => r.id)).toEqual(['ypid:1', 'ypid:2', 'ypid:3'])
    page.clock.tick(6000)
    expect(page.records()).toHaveLength(5)
    expect(clicks).toBe(2)
    page.clock.tick(3 * 6000)
    expect(page.alerts).toHaveLength(0)
    page.clock.tick(6000)
    expect(clicks).toBe(2)
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '5' } }])
    expect(page.logs).toContainEqual({ level: 'info', args: ['采集结束:', 'café paris'] })
    page.clock.tick(60000)
    expect(page.sent).toHaveLength(5)
  })

  it('lets a pending pass run once after a pause and schedules none after it', async () => {
    await bingPage({ items: [entity(1)], arrow: 'inline-block' })
    let clicks = 0
    page.$('.bm_rightChevron')[0].addEventListener('click', () => clicks++)
    page.window.document.getElementById('start-btn').click()
    page.window.document.getElementById('pause-btn').click()
    page.clock.tick(60000)
    expect(page.sent).toHaveLength(1)
    expect(clicks).toBe(0)
    expect(page.alerts).toHaveLength(0)
  })
})
