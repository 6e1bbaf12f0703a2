// Collector framework behaviour, seen through the Google Maps script: panel,
// start guard, counter, marker class, the harvesting loop and its end, pause
// and restart, the bridge message, a second evaluation in the same document.
import { afterEach, describe, expect, it } from 'vitest'
import { cardHtml, openGooglePage } from './googlePage.js'
import { listing } from '../fixtures/sites/google/listings.mjs'

let page
afterEach(() => page?.close())

// A page with a search box, a feed holding cards for listings 1..n, those
// listings filed as a tapped response would file them.
async function searchedPage(n, term = 'café') {
  const listings = Array.from({ length: n }, (_, i) => listing(i + 1))
  page = await openGooglePage(
    `<input id="searchboxinput" value="${term}"><div role="feed">${listings.map((l) => cardHtml(l)).join('')}</div>`)
  page.file(...listings)
  return page
}

// Shows more results, as the site does when the feed is scrolled.
function addResults(from, to) {
  const listings = Array.from({ length: to - from + 1 }, (_, i) => listing(from + i))
  page.$("[role='feed']").append(listings.map((l) => cardHtml(l)).join(''))
  page.file(...listings)
}

// The declarations of an element's style attribute, as written.
function declarations(element) {
  return Object.fromEntries(element.getAttribute('style').split(';').filter((d) => d.trim()).map((d) => {
    const colon = d.indexOf(':')
    return [d.slice(0, colon).trim(), d.slice(colon + 1).trim()]
  }))
}

describe('control panel', () => {
  it('is appended to the body with its markup, texts and styles', async () => {
    page = await openGooglePage('<div id="site">site</div>')
    const { document } = page.window
    const panel = document.body.lastElementChild
    expect(panel.id).toBe('collection-panel')
    expect(page.logs[0]).toMatchObject({ level: 'info', args: ['采集脚本开始加载'] })

    expect(declarations(panel)).toEqual({
      position: 'absolute', top: '0px', right: 'calc(50vw - 200px)', background: '#FFFFFF', 'box-sizing': 'content-box',
      width: '400px', 'min-height': '165px', 'border-bottom-left-radius': '8px', 'border-bottom-right-radius': '8px', padding: '12px 24px',
      border: '0', 'box-shadow': '0 1px 3px rgba(60, 64, 67, 0.3), 0 4px 8px 3px rgba(60, 64, 67, 0.15)',
    })
    expect([...panel.children].map((e) => e.tagName)).toEqual(['H2', 'UL', 'INPUT', 'INPUT', 'DIV', 'STYLE'])

    const heading = panel.querySelector('h2')
    expect(heading.textContent).toBe('操作步奏')
    expect(declarations(heading)).toEqual({ 'font-size': '20px' })
    const list = panel.querySelector('ul')
    expect(declarations(list)).toEqual({ 'margin-top': '5px', 'margin-bottom': '8px', 'padding-left': '0' })
    expect([...list.children].map((li) => li.textContent)).toEqual([
      '1、搜索定位到目标地区(放大缩放级)，搜索关键词',
      '2、出现想要的结果列表后，点击开始收集',
      '3、关闭或最小化当前窗口导出数据',
    ])
    for (const li of list.children) {
      expect(declarations(li)).toEqual({ 'padding-bottom': '5px', color: '#ff5722', 'list-style': 'none', 'font-size': '16px' })
    }

    const [start, pause] = panel.querySelectorAll('input')
    expect([start.type, start.id, start.value, start.getAttribute('onclick')]).toEqual(['button', 'start-btn', '开始收集', 'startHandle()'])
    expect([pause.type, pause.id, pause.value, pause.getAttribute('onclick')]).toEqual(['button', 'pause-btn', '暂停收集', 'pauseHandle()'])
    const button = {
      border: 'none', color: 'white', padding: '4px 8px', 'text-align': 'center', 'text-decoration': 'none',
      'font-size': '16px', margin: '4px 2px', cursor: 'pointer',
    }
    expect(declarations(start)).toEqual({ ...button, 'background-color': '#4CAF50', display: 'inline-block' })
    expect(declarations(pause)).toEqual({ ...button, 'background-color': '#f44336', display: 'none' })

    const counterLine = panel.querySelector('div')
    expect(declarations(counterLine))
      .toEqual({ 'margin-left': '20px', display: 'inline-block', 'font-size': '20px', 'font-weight': 'bold' })
    expect(counterLine.textContent).toBe('已收集：--')
    expect(declarations(counterLine.querySelector('span#crawler-total'))).toEqual({ color: '#4CAF50' })

    const rules = panel.querySelector('style').sheet.cssRules
    expect([...rules].map((r) => [r.selectorText, r.style.getPropertyValue('display'), r.style.getPropertyPriority('display')]))
      .toEqual([['.Ppzolf .SpFAAb', 'none', 'important']])
  })

  it('moves to top 100px while the watched element is visible, and back', async () => {
    page = await openGooglePage('<div class="Vo5ZAe"></div>')
    const watched = page.window.document.querySelector('.Vo5ZAe')
    const panel = page.window.document.getElementById('collection-panel')
    // jsdom has no layout: give the element a size to make it visible to jQuery.
    Object.defineProperty(watched, 'offsetWidth', { configurable: true, value: 120 })
    page.clock.tick(1500)
    expect([panel.style.top, panel.style.right]).toEqual(['100px', 'calc(50vw - 200px)'])
    Object.defineProperty(watched, 'offsetWidth', { configurable: true, value: 0 })
    page.clock.tick(1500)
    expect([panel.style.top, panel.style.right]).toEqual(['0px', 'calc(50vw - 200px)'])
  })
})

describe('start and pause', () => {
  it('alerts and stays idle when the result list is empty', async () => {
    page = await openGooglePage('<input id="searchboxinput" value="x"><div role="feed"></div>')
    page.click('#start-btn')
    expect(page.alerts.map((a) => a.text)).toEqual(['请先搜索要查找的内容'])
    expect(page.panel()).toEqual({ start: 'inline-block', pause: 'none', counter: '--' })
    expect(page.window.KzMap.isCollecting).toBe(false)
    page.clock.tick(60000)
    expect(page.sent).toEqual([])
    expect(page.scrolled).toEqual([])
  })

  it('shows "--" from the start until the first record, then counts', async () => {
    page = await openGooglePage(`<input id="searchboxinput" value="x"><div role="feed">${cardHtml(listing(1))}</div>`)
    page.click('#start-btn')
    // The card's listing was not tapped: nothing sent yet.
    expect(page.panel()).toEqual({ start: 'none', pause: 'inline-block', counter: '--' })
    addResults(2, 4)
    page.clock.tick(5000)
    expect(page.panel().counter).toBe('3')
    addResults(5, 5)
    page.clock.tick(5000)
    expect(page.panel().counter).toBe('4')
    expect(page.sent.every((call) => call.command === 'call_main_window_js')).toBe(true)
  })

  it('marks every card it examined with "acquired"', async () => {
    await searchedPage(3)
    page.$("[role='feed']").append(cardHtml(listing(9), { jslog: null }))
    page.click('#start-btn')
    expect(page.$('.CpccDe').get().map((card) => card.className)).toEqual(Array(4).fill('CpccDe acquired'))
  })
})

describe('harvesting loop', () => {
  it('ends at the fourth empty pass in a row with the pause handler, then the alert', async () => {
    await searchedPage(2)
    page.click('#start-btn')
    expect(page.sent).toHaveLength(2)
    page.clock.tick(5000 * 3)
    expect(page.alerts).toEqual([])
    expect(page.window.KzMap.isCollecting).toBe(true)

    page.clock.tick(5000)
    expect(page.alerts).toEqual([{ text: '采集结束', panel: { start: 'inline-block', pause: 'none', counter: '2' } }])
    expect(page.window.KzMap.isCollecting).toBe(false)
    expect(page.window.nextPageInterval).toBe(null)
    const scrolls = page.scrolled.length
    page.clock.tick(60000)
    expect(page.scrolled).toHaveLength(scrolls)
    expect(page.alerts).toHaveLength(1)
  })

  it('counts empty passes from the last pass that sent something', async () => {
    await searchedPage(1)
    page.click('#start-btn')
    page.clock.tick(5000 * 3)
    addResults(2, 2)
    page.clock.tick(5000) // sends, so the count starts again
    page.clock.tick(5000 * 3)
    expect(page.alerts).toEqual([])
    page.clock.tick(5000)
    expect(page.alerts.map((a) => a.text)).toEqual(['采集结束'])
    expect(page.sent).toHaveLength(2)
  })

  it('scrolls the last child of the feed into view every 5000 ms while collecting', async () => {
    await searchedPage(3)
    page.click('#start-btn')
    expect(page.scrolled).toEqual([])
    page.clock.tick(5000)
    const last = page.$("[role='feed']")[0].lastElementChild
    expect(page.scrolled).toHaveLength(1)
    expect(page.scrolled[0].element).toBe(last)
    expect(page.scrolled[0].options).toEqual({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
    page.click('#pause-btn')
    page.clock.tick(60000)
    expect(page.scrolled).toHaveLength(1)
  })

  it('runs a pass pending at a pause once; none follows', async () => {
    await searchedPage(2)
    page.click('#start-btn')
    addResults(3, 4)
    page.click('#pause-btn')
    expect(page.panel()).toEqual({ start: 'inline-block', pause: 'none', counter: '2' })
    expect(page.window.KzMap.isCollecting).toBe(false)

    page.clock.tick(5000)
    expect(page.records().map((r) => r.name)).toEqual(['Café Nummer 1', 'Café Nummer 2', 'Café Nummer 3', 'Café Nummer 4'])
    addResults(5, 6)
    page.clock.tick(60000)
    expect(page.sent).toHaveLength(4)
    expect(page.alerts).toEqual([])
  })

  it('a pending pass that is the fourth empty one still ends with the pause handler and the alert', async () => {
    await searchedPage(1)
    page.click('#start-btn')
    page.clock.tick(5000 * 3)
    page.click('#pause-btn')
    page.clock.tick(5000)
    expect(page.alerts.map((a) => a.text)).toEqual(['采集结束'])
    expect(page.panel()).toMatchObject({ start: 'inline-block', pause: 'none' })
  })

  it('re-sends the listings still shown after a restart and counts from "--" again', async () => {
    await searchedPage(3)
    page.click('#start-btn')
    page.click('#pause-btn')
    page.click('#start-btn')
    expect(page.records().map((r) => r.name)).toEqual([1, 2, 3, 1, 2, 3].map((n) => `Café Nummer ${n}`))
    expect(page.panel().counter).toBe('3')
  })

  it('a restart while a pass of the paused run is pending leaves one loop running', async () => {
    await searchedPage(1)
    page.click('#start-btn') // passes at 0, 5000, ...
    page.clock.tick(2500)
    page.click('#pause-btn')
    page.click('#start-btn') // new run: passes at 2500, 7500, ... ; its fourth empty pass is at 22500
    page.clock.tick(17500)
    expect(page.alerts).toEqual([])
    page.clock.tick(2500)
    expect(page.alerts.map((a) => a.text)).toEqual(['采集结束'])
    expect(page.sent).toHaveLength(2)
  })

  it('never sends a card twice in one run, whatever arrives later', async () => {
    await searchedPage(2)
    page.click('#start-btn')
    page.file(listing(1, { name: 'newer data' }), listing(2))
    page.clock.tick(5000 * 2)
    expect(page.sent).toHaveLength(2)
  })

  it('reads the search term once per run', async () => {
    await searchedPage(1, 'first')
    page.click('#start-btn')
    page.$('#searchboxinput').val('second')
    addResults(2, 2)
    page.clock.tick(5000)
    expect(page.records().map((r) => r.keyword)).toEqual(['first', 'first'])
  })
})

describe('bridge message', () => {
  it('is the compact JSON of {id: "website", data}, leaving out members without value', async () => {
    const l = listing(1, { phones: undefined, website: undefined, categories: undefined, score: undefined })
    page = await openGooglePage(`<input id="searchboxinput" value="café"><div role="feed">${cardHtml(l)}</div>`)
    page.file(l)
    page.click('#start-btn')
    expect(page.sent).toHaveLength(1)
    expect(page.sent[0].args).toEqual({ payload: page.sent[0].args.payload })
    expect(page.sent[0].args.payload).toBe(
      '{"id":"website","data":{"id":"0x47e66e2964e34e2d:0x8ddca9ee380ef7e1","name":"Café Nummer 1",' +
      '"address":"1 Rue de Rivoli, 75001 Paris, France","lat":48.851,"lng":2.351,"country":"","city":"Paris",' +
      `"href":"https://maps.example/place/0x47e66e2964e34e2d:0x8ddca9ee380ef7e1","tel":[],"keyword":"café","source":"谷歌地图"}}`)
    expect(page.logs.some((entry) => entry.level === 'info' && entry.args[0] === page.sent[0].args.payload)).toBe(true)
  })

  it('a bridge call that throws stops neither the pass nor the run', async () => {
    await searchedPage(2)
    let calls = 0
    page.window.__HOST_IPC__.invoke = () => {
      calls++
      if (calls === 1) throw new Error('bridge gone')
      return Promise.resolve(null)
    }
    page.click('#start-btn')
    expect(calls).toBe(2)
    expect(page.panel().counter).toBe('1')
    expect(page.window.KzMap.isCollecting).toBe(true)
    page.clock.tick(5000 * 4)
    expect(page.alerts.map((a) => a.text)).toEqual(['采集结束'])
  })
})

describe('evaluated twice in one document', () => {
  it('does not throw, keeps one panel and collects with it', async () => {
    await searchedPage(2)
    expect(() => page.evaluateAgain()).not.toThrow()
    expect(page.$('#collection-panel')).toHaveLength(1)
    expect(page.$('#start-btn')).toHaveLength(1)
    page.file(listing(1), listing(2))
    page.click('#start-btn')
    expect(page.panel()).toEqual({ start: 'none', pause: 'inline-block', counter: '2' })
    page.click('#pause-btn')
    expect(page.panel()).toEqual({ start: 'inline-block', pause: 'none', counter: '2' })
  })
})
