// Website contact mining in the test host: with the mining switch on, a record
// whose web site is a loopback page reaches the table with the contacts found
// there, records without a web site overtake it, and nothing on the fetched
// page runs or loads.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { waitForRecordsPage } from './host_helpers.mjs'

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

// A row still on its way from the host's store (shown empty) is left out.
const tableRows = `
  return [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')].map((row) =>
    [...row.querySelectorAll('.el-table-v2__row-cell')].map((cell) => cell.textContent.trim()))
    .filter((cells) => cells[0] !== '')`

async function waitForRows(count) {
  let rows = []
  for (let i = 0; i < 200 && rows.length !== count; i++) {
    await sleep(50)
    rows = await host.evaluate('main', tableRows)
  }
  assert.equal(rows.length, count, `rows: ${JSON.stringify(rows)}`)
  return rows
}

// The number of records waiting for their web site, or null when none is shown.
const waitingCount = `
  const item = [...document.querySelectorAll('.el-form-item')].find((i) => i.textContent.includes('等待官网挖掘'))
  return item ? item.querySelector('.el-statistic__number').textContent.trim() : null`

const columns = ['no', 'keyword', 'name', 'phone', 'email', 'label', 'score', 'website', 'address', 'lat', 'lng',
  'country', 'city', 'telegram', 'viber', 'whatsapp']
const asObject = (cells) => Object.fromEntries(columns.map((key, i) => [key, cells[i]]))

test('a mined record reaches the table with its contacts, after the records without a web site', async () => {
  await waitForRecordsPage(host, { timeoutMs: 20000 })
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
  assert.equal(await host.evaluate('main', waitingCount), '1', 'the held record is counted as waiting')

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
      telegram: 'https://t.me/given_by_site,https://t.me/shop_channel',
      whatsapp: 'https://wa.me/447946000001',
      viber: '',
    },
  )
  assert.deepEqual(requests, ['/shop'], 'nothing on the fetched page was loaded')
  assert.equal(await host.evaluate('main', waitingCount), null, 'no record waits any more')
})

// Hostile sites end cleanly with what was found: a start page of 10,000
// links whose first contact links redirect in a circle and deliver 64 MiB
// and more, a contact link to another host, malformed protection hex; and a
// second site whose contact page hides its address from simple scanners.
test('hostile contact pages end with what was found; a protected address on a contact page is found', async () => {
  const hostile = []
  const MiB = 1 << 20
  const hostilePage = `<!DOCTYPE html><html><body><p>Tel. +44 20 7946 0777</p>
    <span data-cfemail="4zz2c24">x</span><a href="/cdn-cgi/l/email-protection#422b2">x</a>
    <a href="/loop-a">Contact</a><a href="http://localhost:${new URL(site.origin).port}/elsewhere">Contact</a>
    <a href="/huge">Kontakt</a>
    ${Array.from({ length: 10_000 }, (_, i) => `<a href="/contact/${i}">Contact ${i}</a>`).join('')}</body></html>`
  const redirect = (to) => (req, res) => { hostile.push(req.url); res.writeHead(302, { location: to }); res.end() }
  const extra = await startPageServer({
    '/hostile': (req, res) => { hostile.push(req.url); res.writeHead(200, { 'content-type': 'text/html' }); res.end(hostilePage) },
    '/loop-a': redirect('/loop-b'),
    '/loop-b': redirect('/loop-a'),
    '/elsewhere': (req, res) => { hostile.push(req.url); res.end('<p>other@elsewhere.example</p>') },
    '/huge': (req, res) => {
      hostile.push(req.url)
      res.writeHead(200, { 'content-type': 'text/html' })
      const chunk = Buffer.alloc(MiB, 'a')
      for (let i = 0; i < 65; i++) res.write(chunk)
      res.end('<p>late@huge.example</p>')
    },
    '/protected': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' })
      res.end('<p>Welcome</p><a href="/kontakty">Контакты</a>')
    },
    '/kontakty': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' })
      res.end('<p><a href="/cdn-cgi/l/email-protection#422b2c242d02312a2d326c273a232f322e27">[email protected]</a></p>')
    },
  })
  try {
    await relay({ id: 'hostile', name: 'Hostile', website: `${extra.origin}/hostile`, tel: [], keyword: 'shop' })
    await relay({ id: 'protected', name: 'Protected', website: `${extra.origin}/protected`, tel: [], keyword: 'shop' })
    let rows = []
    for (let i = 0; i < 1200 && rows.length < 5; i++) {
      await sleep(100)
      rows = (await host.evaluate('main', tableRows)).map(asObject)
    }
    const byName = Object.fromEntries(rows.map((row) => [row.name, row]))
    assert.deepEqual([byName.Hostile?.phone, byName.Hostile?.email], ['+44 20 7946 0777', ''])
    assert.equal(byName.Protected?.email, 'info@shop.example')
    const fetchedPages = hostile.filter((url) => !url.startsWith('/loop-'))
    assert.deepEqual(fetchedPages, ['/hostile', '/huge'], 'two extra pages at most, never another host')
    assert.ok(hostile.filter((url) => url.startsWith('/loop-')).length <= 10, 'the redirect circle is cut by the host')
  } finally {
    await extra.close()
  }
})
