// Helpers shared by the host's end-to-end tests.
import { readdirSync, readFileSync } from 'node:fs'

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))

/** Waits until the records page has mounted: its table comes right after. */
export function waitForRecordsPage(host, options) {
  return host.waitFor('main', "return document.querySelector('.el-table-v2') !== null", options)
}

/** Invokes a host command from the main page; resolves with ['ok', value] or ['rejected', text]. */
export function invokeFromMain(host, command, args) {
  return host.evaluate('main', `
    try { return ['ok', await __HOST_IPC__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})] }
    catch (error) { return ['rejected', typeof error === 'string' ? error : 'threw ' + error] }`)
}

/**
 * Script text for a page without the bridge (a frame) that posts on the message channel itself:
 * `ask(call, token)` sends one call in a message as the bridge would and resolves with
 * ['ok', value] or ['rejected', text], whether the host refused the call or the whole message.
 */
export const rawChannelScript = `
const ask = (call, token) => window.webkit.messageHandlers.tovrello
  .postMessage(JSON.stringify({ token, document: 'forged', calls: [{ id: 1, ...call }] }))
  .then((answer) => { const [[, ok, value]] = JSON.parse(answer); return [ok ? 'ok' : 'rejected', value] },
    (error) => ['rejected', error.message]);`

/** Opens a collection window from the main page and waits until its first page has finished loading. */
export async function openCollectionWindow(host, { url, script = '', fetchhook = false, title = 'collect' }) {
  const before = new Set(await host.labels())
  for (let attempt = 0; ; attempt++) {
    const [outcome, value] = await invokeFromMain(host, 'create_window_with_js', { title, url, script, fetchhook })
    if (outcome === 'ok') break
    // Labels are whole seconds: a window opened in the same second takes the label.
    if (attempt > 2 || !/already exists/.test(value)) throw new Error(value)
    await sleep(1000)
  }
  const label = (await host.labels()).find((l) => !before.has(l))
  await host.waitFor(label, "return location.href !== 'about:blank' && document.readyState === 'complete'",
    { timeoutMs: 15000 })
  return label
}

/** Waits until the next second of the clock has just begun. */
export async function startOfNextSecond() {
  await sleep(1000 - (Date.now() % 1000) + 20)
}

/** The Xvfb display of the host whose HOME is `home`, as { DISPLAY, XAUTHORITY } for a client's environment. */
export function displayOf(home) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    let environ
    try { environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0') } catch { continue }
    const get = (key) => environ.find((e) => e.startsWith(`${key}=`))?.slice(key.length + 1)
    if (environ.includes(`HOME=${home}`) && get('DISPLAY')) return { DISPLAY: get('DISPLAY'), XAUTHORITY: get('XAUTHORITY') ?? '' }
  }
  throw new Error('no display found for the host')
}
