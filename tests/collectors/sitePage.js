// A site page in jsdom with jQuery 2.2.4 and a built collection script
// evaluated the way the host does it, a fake clock for the page's timers and
// a fake host bridge that records what the script sends.
import { JSDOM, VirtualConsole } from 'jsdom'
import FakeTimers from '@sinonjs/fake-timers'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { buildCollectors } from '../../tools/build-collectors.mjs'

const jquery = readFileSync('node_modules/jquery-collector/dist/jquery.js', 'utf8')
const scripts = new Map()

// The test build of a collection script (fixture site addresses).
export async function builtScript(name) {
  if (!scripts.has(name)) {
    const dir = mkdtempSync(join(tmpdir(), 'collectors-'))
    try {
      await buildCollectors(dir, { forTests: true })
      scripts.set(name, readFileSync(join(dir, name), 'utf8'))
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  }
  return scripts.get(name)
}

export async function openSitePage({ script, url, body = '', beforeScript }) {
  const logs = []
  const virtualConsole = new VirtualConsole()
  for (const level of ['info', 'log', 'warn', 'error']) {
    virtualConsole.on(level, (...args) => logs.push({ level, args }))
  }
  virtualConsole.on('jsdomError', (error) => logs.push({ level: 'jsdomError', args: [error] }))
  const dom = new JSDOM(`<!doctype html><html><head></head><body>${body}</body></html>`, {
    url,
    // 'dangerously' so that onclick attributes run; the page has no scripts of its own.
    runScripts: 'dangerously',
    virtualConsole,
  })
  const { window } = dom
  const clock = FakeTimers.withGlobal(window).install({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'],
  })

  const sent = []
  window.__HOST_IPC__ = {
    invoke(command, args) {
      sent.push({ command, args })
      return Promise.resolve(null)
    },
  }
  const alerts = []
  window.alert = (text) => alerts.push({ text, panel: panelState(window) })
  const scrolled = []
  window.Element.prototype.scrollIntoView = function (options) {
    scrolled.push({ element: this, options })
  }
  // jsdom's window lacks the page's TextDecoder; Node's is the same standard.
  window.TextDecoder = TextDecoder
  beforeScript?.(window)
  const scriptText = await builtScript(script)
  window.eval(jquery)
  window.eval(scriptText)

  return {
    window,
    $: window.jQuery,
    clock,
    sent,
    alerts,
    logs,
    scrolled,
    evaluateAgain: () => window.eval(scriptText),
    click: (selector) => userClick(window, selector),
    payloads: () => sent.map((call) => call.args.payload),
    records: () => sent.map((call) => JSON.parse(call.args.payload).data),
    panel: () => panelState(window),
    close() {
      clock.uninstall()
      window.close()
    },
  }
}

// A user's click: the element's own click, so that onclick attributes run.
// jsdom leaves an onclick attribute dead on an element parsed in a template
// and moved into the page (browsers compile it when the event fires), so the
// attribute is set again first.
function userClick(window, selector) {
  const element = window.document.querySelector(selector)
  const onclick = element.getAttribute('onclick')
  if (onclick !== null) element.setAttribute('onclick', onclick)
  element.click()
}

function panelState(window) {
  const $ = window.jQuery
  return {
    start: $('#start-btn')[0]?.style.display,
    pause: $('#pause-btn')[0]?.style.display,
    counter: $('#crawler-total').text(),
  }
}
