// @vitest-environment-options {"runScripts":"dangerously","resources":"usable"}
// This test document runs scripts and loads resources, so a fetched page
// parsed into it (rather than into an inert document) would act.
import http from 'node:http'
import { afterAll, afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest'
import { JSDOM } from 'jsdom'
import $ from 'jquery'
import { mineContacts } from '../../web/app/lib/mining.js'

let server
let requests
let serverOrigin

beforeAll(async () => {
  server = http.createServer((request, response) => {
    requests.push(request.url)
    const type = request.url.endsWith('.js') ? 'text/javascript' : request.url.endsWith('.css') ? 'text/css' : 'text/html'
    response.writeHead(200, { 'Content-Type': type })
    response.end(request.url.endsWith('.js') ? 'window.__HOST_IPC__.invoke("external_script", {})' : '')
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  serverOrigin = `http://127.0.0.1:${server.address().port}`
})

afterAll(() => new Promise((resolve) => server.close(resolve)))

// The window in which this environment runs page scripts (Vitest keeps the
// JSDOM instance as `jsdom`; the test's own globals are a copy).
const pageWindow = globalThis.jsdom.window

beforeEach(() => {
  requests = []
  pageWindow.__HOST_IPC__ = { invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }
})

afterEach(() => {
  delete pageWindow.__HOST_IPC__
  vi.restoreAllMocks()
})

const call = (name) => `window.__HOST_IPC__.invoke('${name}', {})`

// Every address starts with `tag`, so a late load of one test is not counted
// in another.
function hostilePage(tag) {
  const origin = `${serverOrigin}/${tag}`
  return `<!DOCTYPE html><html><head>
    <script>${call('inline_script')}</script>
    <script src="${origin}/external.js"></script>
    <link rel="stylesheet" href="${origin}/style.css">
    <meta http-equiv="refresh" content="0; url=${origin}/refresh">
  </head><body onload="${call('body_onload')}">
    <img src="${origin}/picture.png" onerror="${call('img_onerror')}" onload="${call('img_onload')}">
    <img src="data:," onerror="${call('broken_img_onerror')}">
    <svg onload="${call('svg_onload')}"></svg>
    <iframe src="${origin}/frame.html" onload="${call('iframe_onload')}"></iframe>
    <object data="${origin}/object.html"></object>
    <video poster="${origin}/poster.png"></video>
    <details open ontoggle="${call('details_ontoggle')}"><summary>x</summary></details>
    <input autofocus onfocus="${call('input_onfocus')}">
    <p>sales@shop.example <a href="tel:+44 20 7946 0958">call</a></p>
  </body></html>`
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 300))

async function waitFor(condition) {
  for (let tries = 0; tries < 50 && !condition(); tries++) await new Promise((resolve) => setTimeout(resolve, 40))
  return condition()
}

// Shows that the fixture really acts when parsed live in this environment,
// so the clean result below means something.
test('the hostile page calls the host and loads resources when parsed live', async () => {
  const spy = vi.fn()
  const live = new JSDOM(hostilePage('live'), {
    url: `${serverOrigin}/live/`,
    runScripts: 'dangerously',
    resources: 'usable',
    beforeParse(liveWindow) {
      liveWindow.__HOST_IPC__ = { invoke: spy }
    },
  })
  expect(await waitFor(() => requests.includes('/live/external.js') && requests.includes('/live/style.css'))).toBe(true)
  expect(await waitFor(() => spy.mock.calls.length >= 2)).toBe(true)
  expect(spy.mock.calls.map(([name]) => name)).toEqual(expect.arrayContaining(['inline_script', 'external_script']))
  live.window.close()

  // So does jQuery's html() on the live document of this test.
  const container = $('<div>').appendTo(document.body)
  container.html(`<p>x</p><script>${call('inline_script')}</script>`)
  container.remove()
  expect(pageWindow.__HOST_IPC__.invoke).toHaveBeenCalledWith('inline_script', {})
})

test('mining parses the page inertly: nothing runs and nothing loads', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  const record = { website: `${serverOrigin}/mined/`, tel: [] }
  await mineContacts(record, async () => hostilePage('mined'))
  await settle()

  expect(record.email).toEqual(['sales@shop.example'])
  expect(record.tel).toEqual(['+44 20 7946 0958'])
  expect(pageWindow.__HOST_IPC__.invoke).not.toHaveBeenCalled()
  expect(requests.filter((url) => url.startsWith('/mined/'))).toEqual([])
})
