// Yell collector: records from the result page's markup, the run carried
// across page loads in local storage, the page turn and the end of a run.
import { afterEach, describe, expect, it } from 'vitest'
import { openSitePage } from './sitePage.js'
import { renderResultsPage } from '../fixtures/sites/yell/results.mjs'
import fixtureAddresses from '../fixtures/sites/site-addresses.json'

let page
afterEach(() => page?.close())

const HOME = fixtureAddresses.yell
const resultsUrl = (pageNum) => `${HOME}ucs/UcsSearchAction.do?keywords=plumbers&location=London&pageNum=${pageNum}`

function resultsBody(pageNum) {
  const html = renderResultsPage(HOME, new URL(resultsUrl(pageNum)).searchParams)
  return html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>'))
}

// A Yell page; `stored` is what local storage holds when the script runs.
async function yellPage({ url = resultsUrl(1), body = resultsBody(1), stored = {} } = {}) {
  page = await openSitePage({
    script: 'yell.js',
    url,
    body,
    beforeScript: (window) => {
      for (const [key, value] of Object.entries(stored)) window.localStorage.setItem(key, value)
    },
  })
  page.nextClicks = 0
  page.$('.pagination--next').on('click', (event) => {
    event.preventDefault()
    page.nextClicks++
  })
  return page
}

const storage = () => ({
  collecting: page.window.localStorage.getItem('kz-isCollecting'),
  total: page.window.localStorage.getItem('kz-crawler-total'),
})

function start() {
  page.window.document.getElementById('start-btn').click()
}

describe('records of a result page', () => {
  it('reads every field from the listing markup and the search form', async () => {
    await yellPage()
    start()
    page.clock.tick(2000)
    expect(page.records()).toEqual([
      {
        id: 'listing-1001',
        name: 'Ace Plumbing & Heating',
        country: '英国',
        city: 'London',
        address: '12 High Street, London, N1 7GU',
        keyword: 'plumbers',
        source: 'Yell黄页',
        href: `${HOME}biz/ace-plumbing-london-1001/`,
        score: '4.5',
        tel: ['020 7946 0001'],
        website: 'https://ace-plumbing.example/',
        label: 'Plumbers',
      },
      {
        id: 'listing-1002',
        name: 'Bright Spark Electrics',
        country: '英国',
        city: 'London',
        address: '4 Mill Lane, London, E2 8AA',
        keyword: 'plumbers',
        source: 'Yell黄页',
        href: `${HOME}biz/bright-spark-london-1002/`,
        tel: ['020 7946 0002', '07700 900002'],
        label: 'Electricians',
      },
      expect.objectContaining({ id: 'listing-1003', tel: [], score: '3.0', website: 'https://camden-drains.example/' }),
    ])
  })

  it('skips a listing whose parent has no id and sends the others', async () => {
    await yellPage({ url: resultsUrl(2), body: resultsBody(2) })
    start()
    page.clock.tick(2000)
    expect(page.records().map((r) => r.id)).toEqual(['listing-2001', 'listing-2002'])
    expect(page.logs.filter((l) => l.level === 'error')).toHaveLength(1)
    expect(page.$('.businessCapsule--mainRow:not(.acquired)')).toHaveLength(0)
  })

  it('refuses to start on a page without results', async () => {
    await yellPage({ url: HOME, body: '<input id="search_keyword"><input id="search_location">' })
    start()
    page.clock.tick(10000)
    expect(page.alerts.map((a) => a.text)).toEqual(['请先搜索要查找的内容'])
    expect(storage()).toEqual({ collecting: null, total: null })
  })
})

describe('a run across pages', () => {
  it('stores the run and the counter, and turns the page 3 s after the pass', async () => {
    await yellPage()
    start()
    expect(storage()).toEqual({ collecting: 'true', total: null })
    page.clock.tick(1999)
    expect(page.sent).toHaveLength(0)
    page.clock.tick(1)
    expect(page.sent).toHaveLength(3)
    expect(storage()).toEqual({ collecting: 'true', total: '3' })
    page.clock.tick(2999)
    expect(page.nextClicks).toBe(0)
    page.clock.tick(1)
    expect(page.nextClicks).toBe(1)
    expect(page.alerts).toHaveLength(0)
  })

  it('carries a stored run on by itself on the next page, counting on', async () => {
    await yellPage({ url: resultsUrl(2), body: resultsBody(2), stored: { 'kz-isCollecting': 'true', 'kz-crawler-total': '3' } })
    expect(page.panel()).toEqual({ start: 'none', pause: 'inline-block', counter: '3' })
    page.clock.tick(2000)
    expect(page.records().map((r) => r.id)).toEqual(['listing-2001', 'listing-2002'])
    expect(page.panel().counter).toBe('5')
    expect(storage()).toEqual({ collecting: 'true', total: '5' })
    page.clock.tick(3000)
    expect(page.nextClicks).toBe(1)
  })

  it.each([
    ['a disabled next link', resultsBody(3)],
    ['no next link', resultsBody(3).replace(/<div class="pagination">.*<\/div>/, '')],
  ])('ends on a page with %s', async (_, body) => {
    await yellPage({ url: resultsUrl(3), body, stored: { 'kz-isCollecting': 'true', 'kz-crawler-total': '5' } })
    page.clock.tick(2000)
    expect(page.sent).toHaveLength(2)
    expect(page.logs).toContainEqual({ level: 'info', args: ['采集结束:', 'plumbers'] })
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '7' } }])
    expect(storage()).toEqual({ collecting: null, total: null })
    page.clock.tick(10000)
    expect(page.nextClicks).toBe(0)
  })

  it('still turns the page after a pause in the wait, and forgets the run', async () => {
    await yellPage()
    start()
    page.clock.tick(2500)
    page.window.document.getElementById('pause-btn').click()
    expect(storage()).toEqual({ collecting: null, total: null })
    page.clock.tick(3000)
    expect(page.nextClicks).toBe(1)
  })

  it('a new start resets the counter', async () => {
    await yellPage({ stored: { 'kz-crawler-total': '12' } })
    expect(page.panel().counter).toBe('12')
    start()
    expect(page.panel().counter).toBe('--')
    page.clock.tick(2000)
    expect(page.panel().counter).toBe('3')
  })

  it('forgets a stored run on the home page', async () => {
    await yellPage({ url: HOME, body: '<input id="search_keyword">', stored: { 'kz-isCollecting': 'true', 'kz-crawler-total': '9' } })
    expect(storage()).toEqual({ collecting: null, total: null })
    expect(page.panel()).toEqual({ start: 'inline-block', pause: 'none', counter: '--' })
    page.clock.tick(10000)
    expect(page.sent).toHaveLength(0)
  })

  it('sends and turns a page once when the script is evaluated twice in it', async () => {
    await yellPage({ url: resultsUrl(2), body: resultsBody(2), stored: { 'kz-isCollecting': 'true', 'kz-crawler-total': '3' } })
    page.evaluateAgain()
    expect(page.panel()).toEqual({ start: 'none', pause: 'inline-block', counter: '3' })
    page.clock.tick(5000)
    expect(page.sent).toHaveLength(2)
    expect(page.nextClicks).toBe(1)
  })
})
