// How the host ends, and where page downloads land.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow } from './host_helpers.mjs'

test('exit_app ends the program with its code', async () => {
  const host = await startHost()
  try {
    host.evaluate('main', "__HOST_IPC__.invoke('exit_app', { code: 3 })").catch(() => {})
    assert.equal(await host.exited, 3)
  } finally {
    await host.close()
  }
})

test('the program runs until its last window closes, then ends with 0', async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  const host = await startHost()
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.closeWindow('main')
    await host.waitFor(label, 'return true')
    assert.deepEqual(await host.labels(), [label])

    const relayed = await host.evaluate(label, "return await __HOST_IPC__.invoke('call_main_window_js', { payload: 'nobody listens' })")
    assert.equal(relayed, null)
    await host.waitForLine('stderr', (line) => line === 'call_main_window_js: nobody listens')

    await host.closeWindow(label)
    assert.equal(await host.exited, 0)
  } finally {
    await host.close()
    await server.close()
  }
})

test('page downloads land in the download folder, a taken name gets a number', async () => {
  const host = await startHost()
  try {
    const content = 'name,tel\n"Café ""A""",+44 1\n'
    await host.evaluate('main', `
      window.downloads = [];
      await __HOST_IPC__.listen('download-done', (event) => window.downloads.push(event.payload));`)
    for (let n = 1; n <= 2; n++) {
      await host.evaluate('main', `
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([${JSON.stringify(content)}], { type: 'text/csv' }));
        link.download = '1752570123000.csv';
        document.body.append(link);
        link.click();
        link.remove();`)
      await host.waitFor('main', `return window.downloads.length === ${n}`, { timeoutMs: 15000 })
    }
    const events = await host.evaluate('main', 'return window.downloads')
    const first = join(host.downloadsDir, '1752570123000.csv')
    const second = join(host.downloadsDir, '1752570123000 (1).csv')
    assert.deepEqual(events, [{ ok: true, file: first }, { ok: true, file: second }])
    assert.deepEqual(readdirSync(host.downloadsDir).sort(), ['1752570123000 (1).csv', '1752570123000.csv'])
    assert.equal(readFileSync(first, 'utf8'), content)
    assert.equal(readFileSync(second, 'utf8'), content)
  } finally {
    await host.close()
  }
})

test('without a display the program ends with 101 and says why', async () => {
  const hostPath = process.env.TOVRELLO_TEST_HOST ?? 'build/tests/tovrello-test-host'
  assert.ok(existsSync(hostPath), hostPath)
  const env = { PATH: process.env.PATH, HOME: process.env.HOME ?? '/tmp' }
  const child = spawn(hostPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => { stderr += chunk })
  const status = await new Promise((done) => child.on('exit', done))
  assert.equal(status, 101)
  assert.match(stderr, /running the application failed/)
})
