// Collected records survive: restarts, a kill of the host in the middle of a
// burst or while a collection page's alert shows, a crash of the main page's
// web process.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow } from './host_helpers.mjs'
import { descendants, processTable } from './processes.mjs'
import { clickButton, csvIds, exportCsv, message, messages, record, relay, switchOn, waitForCount, waitForMessage } from './table_helpers.mjs'

// The WebKit web processes below the host process, oldest first.
function webProcesses(hostPid) {
  return descendants(processTable(), hostPid)
    .filter((p) => p.comm.startsWith('WebKitWebProces'))
    .sort((a, b) => a.start - b.start)
}

test('a restart brings back the same rows, order, mined contacts and counter; after a clear it starts empty', async () => {
  const server = await startPageServer({
    '/site.html': { body: '<p>site</p>' },
    '/shop.html': { body: '<p>Write to <a href="mailto:info@shop.example">us</a>, <a href="https://t.me/shopchat">chat</a></p>' },
  })
  let host = await startHost()
  const home = host.home
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate('main', switchOn('官网深度挖掘联系方式'))
    await relay(host, label, [record(1), record(2, { website: `${server.origin}/shop.html` }), record(3), record(1)])
    await waitForCount(host, 3)
    const before = await exportCsv(host)
    assert.match(before, /info@shop\.example/)
    await host.close({ keepHome: true })

    host = await startHost({ home })
    await waitForMessage(host, 'success', /^已恢复上次的 3 条记录$/)
    await waitForCount(host, 3)
    assert.equal(await exportCsv(host), before)

    await host.evaluate('main', clickButton('清空表格'))
    await host.waitFor('main', "return document.querySelector('.counter') === null")
    await host.close({ keepHome: true })

    host = await startHost({ home })
    const second = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await relay(host, second, [record(1)])
    await waitForCount(host, 1)
    assert.deepEqual(await messages(host, 'success'), [])
    assert.deepEqual(csvIds(await exportCsv(host)), ['j-1'])
  } finally {
    await host.close()
    await server.close()
  }
})

test('a kill of the host in the middle of a 10,000-relay burst loses no resolved relay and adds none twice', async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  let host = await startHost()
  const home = host.home
  const burst = 10000
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate(label, `
      window.resolved = []
      const payloads = ${JSON.stringify(Array.from({ length: burst }, (_, i) => message(record(i))))}
      payloads.forEach((payload, i) => __HOST_IPC__.invoke('call_main_window_js', { payload }).then(() => window.resolved.push('j-' + i)))`)
    const killAt = 500 + Math.floor(Math.random() * (burst - 1500))
    const resolved = await host.waitFor(label, `return window.resolved.length >= ${killAt} && window.resolved.slice()`,
      { timeoutMs: 120000, intervalMs: 10 })
    await host.kill()

    host = await startHost({ home })
    const restored = await waitForMessage(host, 'success', /^已恢复上次的 \d+ 条记录$/, 60000)
    const count = Number(/\d+/.exec(restored)[0])
    assert.ok(count >= resolved.length, `${count} rows for ${resolved.length} resolved relays`)
    await waitForCount(host, count)
    const ids = csvIds(await exportCsv(host))
    assert.equal(ids.length, count)
    assert.equal(new Set(ids).size, ids.length, 'a row twice')
    const kept = new Set(ids)
    assert.deepEqual(resolved.filter((id) => !kept.has(id)), [], 'resolved relays missing from the table')
  } finally {
    await host.close()
    await server.close()
  }
})

test('relays made in the task that opens an alert are in the table while it shows, and a kill then keeps them', async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  let host = await startHost()
  const home = host.home
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    // As the collectors end a run: the last relays, then the alert, in one
    // task. The page waits in the alert, so its evaluation may never answer.
    host.evaluate(label, `
      const payloads = ${JSON.stringify([1, 2, 3].map((i) => message(record(i))))}
      setTimeout(() => {
        for (const payload of payloads) __HOST_IPC__.invoke('call_main_window_js', { payload })
        alert('采集结束')
      })`).catch(() => {})
    for (let tries = 0; (await host.dialogs()).length === 0; tries++) {
      assert.ok(tries < 200, 'the alert showed')
      await new Promise((resolve) => setTimeout(resolve, 50))
    }
    await waitForCount(host, 3)
    assert.deepEqual((await host.dialogs()).map((d) => d.texts.includes('采集结束')), [true], 'the alert still shows')
    await host.kill()

    host = await startHost({ home })
    await waitForMessage(host, 'success', /^已恢复上次的 3 条记录$/)
    assert.deepEqual(csvIds(await exportCsv(host)).sort(), ['j-1', 'j-2', 'j-3'])
  } finally {
    await host.close()
    await server.close()
  }
})

test('the main page comes back after its web process is killed, with its rows and what was relayed meanwhile', async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  const host = await startHost()
  try {
    const mainProcesses = webProcesses(host.hostPid)
    assert.equal(mainProcesses.length, 1, JSON.stringify(mainProcesses))
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await relay(host, label, [record(1), record(2), record(3)])
    await waitForCount(host, 3)
    await host.evaluate('main', 'window.beforeCrash = true')

    process.kill(mainProcesses[0].pid, 'SIGKILL')
    await relay(host, label, [record(4), record(5)])

    await waitForMessage(host, 'warning', /^主窗口页面意外终止，已重新载入$/)
    assert.equal(await host.evaluate('main', 'return window.beforeCrash === undefined'), true)
    await waitForCount(host, 5)
    await relay(host, label, [record(6)])
    await waitForCount(host, 6)
    assert.deepEqual(csvIds(await exportCsv(host)).sort(), ['j-1', 'j-2', 'j-3', 'j-4', 'j-5', 'j-6'])
  } finally {
    await host.close()
    await server.close()
  }
})
