// Website contact mining in the test host: with the mining switch on, a record
// whose web site is a loopback page reaches the table with the contacts found
// there, records without a web site overtake it, and nothing on the fetched
// page runs or loads.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
let host, site
const requests = []
let releaseShopPage

// The shop's page answers only when the test releases it, so the test knows
// the record is being mined while the others arrive.
const shopPageHeld = new Promise((resolve) => { releaseShopPage = resolve })
const hostileCall = `__HOST_IPC__.invoke('call_main_window_js', { payload: JSON.stringify({ id: 'website', data: { id: 'from-fetched-page', name: 'ran' } }) })`
const shopPage = (origin) => `<!DOCTYPE html><html><head><title>Shop</title>
  <script>${hostileCall}</script><script src="${origin}/load/script.js"></script>
  <link rel="stylesheet" href="${origin}/load/style.css"></head>
  <body onload="${hostileCall}">
  <img src="${origin}/load/logo@2x.png" onerror="${hostileCall}"><iframe src="${origin}/load/frame.html"></iframe>
  <p>Write to info@shop.example or john@company.travel; info@shop.example for orders.</p>
  <p>Call <a href="tel:+44 20 7946 0958">+44 20 7946 0958</a> or <a href="TEL:+44 20 7946 0999">this</a>.</p>
  <a href="https://t.me/shop_channel/15">news</a> <a href="https://wa.me/447946000001">WhatsApp</a>
  </body></html>`

before(async () => {
  site = await startPageServer({
    '/shop': async (req, res) => {
      requests.push(req.url)
      await shopPageHeld
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
      res.end(shopPage(site.origin))
    },
    ...Object.fromEntries(['script.js', 'style.css', 'logo@2x.png', 'frame.html'].map((name) => [
      `/load/${name}`,
      (req, res) => { requests.push(req.url); res.end('') },
    ])),
  })
  host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
})

after(async () => {
  releaseShopPage()
  await host?.close()
  await site?.close()
})

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))

function relay(data) {
  return host.evaluate('main', `
    await __HOST_IPC__.invoke('call_main_window_js', { payload: ${JSON.stringify(JSON.stringify({ id: 'website', data }))} })`)
}

const tableRows = `
  return [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')].map((row) =>
    [...row.querySelectorAll('.el-table-v2__row-cell')].map((cell) => cell.textContent.trim()))`

async function waitForRows(count) {
  let rows = []
  for (let i = 0; i < 200 && rows.length !== count; i++) {
    await sleep(50)
    rows = await host.evaluate('main', tableRows)
  }
  assert.equal(rows.length, count, `rows: ${JSON.stringify(rows)}`)
  return rows
}

const columns = ['no', 'keyword', 'name', 'phone', 'email', 'label', 'score', 'website', 'address', 'lat', 'lng',
  'country', 'city', 'telegram', 'viber', 'whatsapp']
const asObject = (cells) => Object.fromEntries(columns.map((key, i) => [key, cells[i]]))

test('a mined record reaches the table with its contacts, after the records without a web site', async () => {
  await host.waitFor('main', "return document.querySelector('.el-table-v2') !== null", { timeoutMs: 20000 })
  await host.evaluate('main', `
    const item = [...document.querySelectorAll('.el-form-item')].find((i) => i.textContent.includes('官网深度挖掘联系方式'))
    item.querySelector('.el-switch').click()`)
  await host.waitFor('main', `
    const item = [...document.querySelectorAll('.el-form-item')].find((i) => i.textContent.includes('官网深度挖掘联系方式'))
    return item.querySelector('.el-switch').classList.contains('is-checked')`)

  await relay({
    id: 'shop', name: 'Shop', website: `${site.origin}/shop`, tel: ['+44 20 7946 0000'],
    telegram: ['https://t.me/given_by_site'], keyword: 'shop', source: 'Yandex地图',
  })
  for (let i = 0; i < 100 && !requests.includes('/shop'); i++) await sleep(50)
  assert.deepEqual(requests, ['/shop'], 'the shop page is being fetched')

  await relay({ id: 'no-site', name: 'No site', tel: ['+44 20 7946 1111'], keyword: 'shop' })
  await relay({ id: 'empty-site', name: 'Empty site', website: '', tel: [], keyword: 'shop' })
  await waitForRows(2)

  releaseShopPage()
  await waitForRows(3)
  await sleep(500) // anything the fetched page might have started would show by now

  const rows = (await waitForRows(3)).map(asObject)
  assert.deepEqual(rows.map((row) => [row.no, row.name]), [['1', 'No site'], ['2', 'Empty site'], ['3', 'Shop']])
  assert.deepEqual(
    { phone: rows[2].phone, email: rows[2].email, telegram: rows[2].telegram, whatsapp: rows[2].whatsapp, viber: rows[2].viber },
    {
      phone: '+44 20 7946 0000,+44 20 7946 0958',
      email: 'info@shop.example,john@company.travel',
      telegram: 'https://t.me/given_by_site,https://t.me/shop_channe',
      whatsapp: 'https://wa.me/447946000001',
      viber: '',
    },
  )
  assert.deepEqual(requests, ['/shop'], 'nothing on the fetched page was loaded')
})
