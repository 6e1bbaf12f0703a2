// The source dialog in jsdom with a fake host: it loads its catalogue and
// logos after the page's first paint, and nothing of it is shown before the
// user opens it.
import { it, expect, vi, beforeEach, afterEach } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import SelSource from '../../web/app/components/SelSource.vue'
import catalogue from '../../web/collect_source_list.json'

let app
let dialog
let fetched
let shownBeforeOpening
let observer

// An overlay shown at any opacity is painted over the page: a flash.
const shownDialogs = () => [...document.querySelectorAll('.el-overlay')]
  .filter((overlay) => overlay.style.display !== 'none')
  .map((overlay) => overlay.querySelector('[role=dialog]')?.getAttribute('aria-label'))

async function frames(count) {
  for (let i = 0; i < count; i++) {
    vi.advanceTimersByTime(16)
    await nextTick()
    await new Promise((resolve) => setImmediate(resolve))
  }
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout'] })
  vi.stubGlobal('__HOST_IPC__', { invoke: async () => null, listen: async () => {} })
  fetched = []
  // No service answers; the built-in tree serves the catalogue.
  vi.stubGlobal('fetch', async (url) => {
    fetched.push(String(url))
    if (String(url).endsWith('/collect_source_list.json')) return new Response(JSON.stringify(catalogue))
    throw new TypeError('offline')
  })
  vi.spyOn(console, 'error').mockImplementation(() => {})
  // jsdom decodes no images; each logo asked for is noted.
  HTMLImageElement.prototype.decode = async function () { fetched.push(this.src) }
  // Every change of the document, from before mounting, is checked for a
  // shown dialog.
  shownBeforeOpening = []
  observer = new MutationObserver(() => shownBeforeOpening.push(...shownDialogs()))
  observer.observe(document.body, { subtree: true, childList: true, attributes: true })
  const root = document.body.appendChild(document.createElement('div'))
  app = createApp({ render: () => h(SelSource, { ref: (ref) => (dialog = ref) }) }).use(createPinia())
  app.mount(root)
})

afterEach(() => {
  observer.disconnect()
  delete HTMLImageElement.prototype.decode
  app.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

it('loads the catalogue and the logos after the first paint without showing itself', async () => {
  await frames(20)
  expect(fetched.filter((url) => /\/collect_source_list\.json$|\/logos\//.test(url))).toEqual([
    expect.stringMatching(/\/collect_source_list\.json$/),
    ...catalogue.map((source) => expect.stringMatching(`/logos/${source.icon}`)),
  ])
  shownBeforeOpening.push(...shownDialogs())
  expect(shownBeforeOpening).toEqual([])
  expect(shownDialogs()).toEqual([])

  dialog.open()
  await frames(5)
  expect(shownDialogs()).toEqual(['选择采集来源'])
  expect(document.querySelectorAll('.source-card')).toHaveLength(catalogue.length)
})
