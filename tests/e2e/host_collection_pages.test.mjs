// What a collection window shows besides the site's own pages: a Chinese
// page in place of one that cannot be loaded (without the collector in it),
// the site's alert, confirm and prompt in a dialog of the program's own, and
// nothing of the program's own origin but a page that says so.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { invokeFromMain, openCollectionWindow, waitForRecordsPage } from './host_helpers.mjs'
import { message, record, waitForCount } from './table_helpers.mjs'

const TITLE = 'Yell黄页   若不能打开请检查是否能够访问外网'
const collectorScript = 'window.collectorRuns = (window.collectorRuns || 0) + 1'
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
let host, server

before(async () => {
  server = await startPageServer({ '/site.html': { body: '<!DOCTYPE html><title>site</title><p>listing</p>' } })
  host = await startHost()
})

after(async () => {
  await host?.close()
  await server?.close()
})

// A loopback port with nothing listening on it.
async function closedPort() {
  const probe = createServer()
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve))
  const { port } = probe.address()
  await new Promise((resolve) => probe.close(resolve))
  return port
}

test('an address that cannot be loaded shows a Chinese page naming it, without the collector', async () => {
  const port = await closedPort()
  const address = `http://127.0.0.1:${port}/search?q=shop&city=London`
  const before = await host.labels()
  const [outcome] = await invokeFromMain(host, 'create_window_with_js',
    { title: TITLE, url: address, script: collectorScript, fetchhook: false })
  assert.equal(outcome, 'ok')
  const label = (await host.labels()).find((l) => !before.includes(l))
  await host.waitFor(label, "return document.title === '无法打开网页' && document.readyState === 'complete'")
  await pause(500)
  const page = await host.evaluate(label, `return {
    title: document.title,
    text: document.body.innerText.replace(/\\s+/g, ' ').trim(),
    collectorRuns: window.collectorRuns ?? 0,
  }`)
  assert.equal(page.title, '无法打开网页')
  assert.equal(page.text,
    `无法打开网页 无法访问 ${address} 请检查网络连接；若该网站需要访问外网，请确认能够访问外网，然后重新加载。`)
  assert.equal(page.collectorRuns, 0)

  // Once the site answers, the page's link loads it, and the collector runs there.
  const site = createServer((request, response) => response.end('<!DOCTYPE html><title>back</title><p>back</p>'))
  await new Promise((resolve) => site.listen(port, '127.0.0.1', resolve))
  try {
    await host.evaluate(label, "document.querySelector('a').click()")
    await host.waitFor(label, "return document.title === 'back' && window.collectorRuns === 1")
  } finally {
    site.closeAllConnections()
    await new Promise((resolve) => site.close(resolve))
    await host.closeWindow(label)
  }
})

async function dialogShown() {
  for (const deadline = Date.now() + 10000; Date.now() < deadline; await pause(50)) {
    const dialogs = await host.dialogs()
    if (dialogs.length > 0) return dialogs
  }
  throw new Error('no dialog showed')
}

test('the site\'s alert, confirm and prompt come in the program\'s dialog; relays made just before are in the table while it shows', async () => {
  await waitForRecordsPage(host)
  const label = await openCollectionWindow(host, { url: `${server.origin}/site.html`, title: TITLE })
  const cases = [
    { call: "confirm('要继续收集吗？')", press: '确定', buttons: ['取消', '确定'], answer: true },
    { call: "confirm('要继续收集吗？')", press: '取消', buttons: ['取消', '确定'], answer: false },
    { call: "alert('采集结束')", press: '确定', buttons: ['确定'], answer: undefined },
    { call: "prompt('输入关键词', '咖啡 \"店\"')", press: '确定', buttons: ['取消', '确定'], entry: '咖啡 "店"', answer: '咖啡 "店"' },
    { call: "prompt('输入关键词', '咖啡')", fill: '茶馆', press: '确定', buttons: ['取消', '确定'], entry: '咖啡', answer: '茶馆' },
    { call: "prompt('输入关键词')", press: '确定', buttons: ['取消', '确定'], entry: '', answer: '' },
    { call: "prompt('输入关键词', '咖啡')", press: '取消', buttons: ['取消', '确定'], entry: '咖啡', answer: null },
  ]
  for (const [i, { call, fill, press, buttons, entry, answer }] of cases.entries()) {
    // One task relays a record and opens the dialog, which holds the page
    // until it closes; so may the evaluation's answer.
    const asked = host.evaluate(label, `
      window.answered = false;
      setTimeout(() => {
        __HOST_IPC__.invoke('call_main_window_js', { payload: ${JSON.stringify(message(record(i)))} });
        window.answer = { value: ${call} };
        window.answered = true;
      })`)
    const shownMessage = call.match(/'(.*?)'/)[1]
    const [dialog, ...others] = await dialogShown()
    assert.deepEqual(others, [])
    assert.equal(dialog.title, TITLE)
    assert.deepEqual(dialog.buttons, buttons)
    // Whatever else the dialog shows (its title bar) is the window's title.
    assert.deepEqual(dialog.texts.filter((text) => text !== TITLE), [shownMessage])
    assert.deepEqual(dialog.entries, entry === undefined ? [] : [entry])
    assert.ok(dialog.width >= 300, `room for the title: ${dialog.width} px`)
    await waitForCount(host, i + 1)
    assert.equal((await host.dialogs()).length, 1, 'the dialog is still open')
    if (fill) await host.fillDialogEntry(fill)
    await host.pressDialogButton(press)
    await asked
    const answered = await host.waitFor(label, 'return window.answered && window.answer')
    assert.deepEqual(answered, answer === undefined ? {} : { value: answer }, call)
    assert.deepEqual(await host.dialogs(), [])
  }
  await host.closeWindow(label)
})

test('a collection window gets nothing from the program\'s own origin', async () => {
  const label = await openCollectionWindow(host, { url: `${server.origin}/site.html`, script: collectorScript })
  await host.waitFor(label, 'return window.collectorRuns === 1')
  const reads = await host.evaluate(label, `
    const image = (src) => new Promise((resolve) => {
      const img = new Image(); img.onload = () => resolve('loaded'); img.onerror = () => resolve('refused'); img.src = src })
    return {
      fetch: await fetch('tovrello://app/collect_source_list.json').then(() => 'answered', () => 'refused'),
      image: await image('tovrello://app/logos/yell.png'),
    }`)
  assert.deepEqual(reads, { fetch: 'refused', image: 'refused' })

  await host.evaluate(label, "window.stillHere = true; setTimeout(() => { location.href = 'tovrello://app/index.html' })")
  await pause(1500)
  assert.deepEqual(await host.evaluate(label, 'return [location.href, window.stillHere, window.collectorRuns]'),
    [`${server.origin}/site.html`, true, 1])
  await host.closeWindow(label)

  // Opened on the program's page directly: the window says why it is empty.
  const before = await host.labels()
  const [outcome] = await invokeFromMain(host, 'create_window_with_js',
    { title: 't', url: 'tovrello://app/index.html', script: collectorScript, fetchhook: false })
  assert.equal(outcome, 'ok')
  const direct = (await host.labels()).find((l) => !before.includes(l))
  await host.waitFor(direct, "return document.title === '此窗口不显示本程序的页面' && document.readyState === 'complete'")
  await pause(500)
  assert.deepEqual(await host.evaluate(direct, `return [location.href, document.body.innerText.replace(/\\s+/g, ' ').trim(),
    window.collectorRuns ?? 0]`), ['about:blank',
    '此窗口不显示本程序的页面 tovrello://app/index.html 是本程序自己的页面，只在主窗口中显示。 采集窗口只打开外部网站，所以这里是空的。', 0])
  assert.ok(!host.stdout.some((line) => line.includes('tovrello://')), host.stdout.join('\n'))
  await host.closeWindow(direct)
})
