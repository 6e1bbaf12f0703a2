// The e-mail domain check in the real host, whose system resolver is the
// tests' DNS server (tests/mail/private-dns): a collected and a mined
// address get their markers with their results, and the export's extra
// columns carry them.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow } from './host_helpers.mjs'
import { clickButton, record, relay, switchOn, waitForCount, waitForMessage } from './table_helpers.mjs'

// Each e-mail cell's marker: [cell text, marker class, hover text].
const markers = `return [...document.querySelectorAll('.email-cell')].map((cell) => {
  const marker = cell.querySelector('.email-check')
  return [cell.textContent.trim(), marker?.className.replace('email-check', '').trim(), marker?.title]
}).sort()`

async function exportCsvWithExtraColumns(host) {
  for (const name of readdirSync(host.downloadsDir)) rmSync(join(host.downloadsDir, name))
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '导出CSV' && b.offsetParent)")
  await host.evaluate('main', `
    const item = [...document.querySelectorAll('.el-switch')].find((s) => s.textContent.includes('附加整理列'))
    if (!item.classList.contains('is-checked')) item.click()`)
  await host.evaluate('main', clickButton('导出CSV'))
  await waitForMessage(host, 'success', /已导出到/, 60000)
  const [file] = readdirSync(host.downloadsDir)
  return readFileSync(join(host.downloadsDir, file), 'utf8')
}

test('collected and mined addresses get their markers and the export column', async () => {
  const server = await startPageServer({
    '/site.html': { body: '<p>site</p>' },
    '/shop.html': { body: '<p>Write to <a href="mailto:info@shop.test">us</a></p>' },
  })
  const host = await startHost()
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate('main', switchOn('官网深度挖掘联系方式'))
    await relay(host, label, [
      record(1, { email: ['sales@nullmx.test', 'hr@missing.test'] }),
      record(2, { website: `${server.origin}/shop.html` }),
      record(3, { email: ['late@late-1500ms.slow.test'] }),
    ])
    await waitForCount(host, 3)
    const expected = [
      ['info@shop.test', 'good', 'info@shop.test：域名可收信'],
      ['late@late-1500ms.slow.test', 'good', 'late@late-1500ms.slow.test：域名可收信'],
      ['sales@nullmx.test,hr@missing.test', 'bad', 'sales@nullmx.test：无邮件服务器\nhr@missing.test：域名不存在'],
    ]
    // Waits for the results; the assertion shows what the cells hold if they never come.
    await host.waitFor('main', `
      const found = (() => { ${markers} })()
      return JSON.stringify(found) === ${JSON.stringify(JSON.stringify(expected))}`, { timeoutMs: 30000 }).catch(() => {})
    assert.deepEqual(await host.evaluate('main', markers), expected)

    const csv = (await exportCsvWithExtraColumns(host)).trim().split(/\r?\n/)
    assert.match(csv[0], /,邮箱检查$/)
    const lastFields = csv.slice(1).map((line) => line.match(/,("[^"]*"|[^,]*)$/)[1]).sort()
    assert.deepEqual(lastFields, ['"无邮件服务器,域名不存在"', '域名可收信', '域名可收信'])
  } finally {
    await host.close()
    await server.close()
  }
})
