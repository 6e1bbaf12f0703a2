// The main page while the maker's service does not answer: the launcher
// lists the six sources from the program's own tree, a card opens a
// collection window whose collector runs, the page says once (quietly) that
// it runs without the service, and what the user sees is Chinese.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:net'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startFixtureSites } from '../fixtures/sites/server.mjs'
import { TEST_SERVICE_PORT } from './service.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
let deadService, sites, host

// Holds the service's port and drops every connection: the page's requests
// get no answer, and no other server can answer in the service's place.
function holdServicePort() {
  const server = createServer((socket) => socket.destroy())
  return new Promise((resolve, reject) => {
    server.once('error', (error) => reject(new Error(`cannot hold the service port ${TEST_SERVICE_PORT}: ${error.message}`)))
    server.listen(TEST_SERVICE_PORT, '127.0.0.1', () => resolve(server))
  })
}

before(async () => {
  deadService = await holdServicePort()
  sites = await startFixtureSites(['yell'])
  host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
})

after(async () => {
  await host?.close()
  await sites?.stop()
  await new Promise((resolve) => (deadService ? deadService.close(resolve) : resolve()))
})

const clickButton = (text) => `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)})
  button.click()`

const infoMessages = "return [...document.querySelectorAll('.el-message--info')].map((m) => m.textContent.trim())"

const cardsShown = `
  const cards = [...document.querySelectorAll('.source-card')]
  if (cards.length !== 6 || !cards.every((c) => c.querySelector('img')?.naturalWidth > 0)) return null
  return cards.map((c) => [c.querySelector('.source-title').textContent.trim(), c.querySelector('img').src])`

test('the page says that it runs without the service', async () => {
  const messages = await host.waitFor('main', `const m = (() => { ${infoMessages} })(); return m.length > 0 && m`)
  assert.deepEqual(messages, ['未能连接服务，正在使用程序内置的采集来源'])
})

test('the empty table and the page around it speak Chinese', async () => {
  const empty = await host.waitFor('main', "return document.querySelector('.el-table-v2__empty')?.textContent.trim()")
  assert.equal(empty, '暂无数据')
  // Latin words the page shows by design: column titles and the footer text.
  const allowed = new Set(['telegram', 'viber', 'whatsapp', 'app', 'h5'])
  const words = await host.evaluate('main', "return document.body.innerText.match(/[A-Za-z]{2,}/g) ?? []")
  assert.deepEqual(words.filter((word) => !allowed.has(word)), [])
})

test('the launcher lists the six sources from the built-in tree', async () => {
  await host.evaluate('main', "document.querySelectorAll('.el-message').forEach((m) => m.remove())")
  await host.evaluate('main', clickButton('选择采集来源'))
  const cards = await host.waitFor('main', cardsShown)
  assert.deepEqual(cards.map(([title]) => title), [
    '谷歌地图  (*需访外网)', '必应地图', 'Yandex地图', 'NAVER地图  (*需访外网)', 'Yahoo日本地图  (*需访外网)', 'Yell黄页',
  ])
  for (const [, logo] of cards) assert.match(logo, /^tovrello:\/\/app\/logos\/\w+\.png$/)
  // Opening the dialog asked the service again, in vain: no second notice.
  await new Promise((resolve) => setTimeout(resolve, 1000))
  assert.deepEqual(await host.evaluate('main', infoMessages), [])
})

test('a card opens a collection window whose collector runs', async () => {
  const before = await host.labels()
  await host.evaluate('main', `
    const card = [...document.querySelectorAll('.source-card')].find((c) => c.textContent.includes('Yell黄页'))
    card.click()`)
  let label
  for (const deadline = Date.now() + 20000; !label; await new Promise((resolve) => setTimeout(resolve, 100))) {
    if (Date.now() > deadline) throw new Error('no collection window opened')
    label = (await host.labels()).find((l) => !before.includes(l))
  }
  await host.waitFor(label, "return typeof jQuery === 'function' && document.getElementById('collection-panel') !== null",
    { timeoutMs: 20000 })
})
