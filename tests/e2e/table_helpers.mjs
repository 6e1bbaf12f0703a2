// The main page's records table as end-to-end tests drive it: relays from a
// collection window, the counter, messages, buttons and a CSV export.
import { readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'

export const message = (data) => JSON.stringify({ id: 'website', data })

export function record(i, extra = {}) {
  return { id: `j-${i}`, name: `Shop ${i}`, tel: [`+44 20 7946 ${1000 + i}`], lat: 51.5 + i / 1000, lng: -0.12,
    address: `${i} High Street`, city: 'London', country: '英国', keyword: 'shop', source: 'Yell黄页', ...extra }
}

/** Relays the records from a collection window and waits for every promise. */
export function relay(host, label, records) {
  return host.evaluate(label, `
    const payloads = ${JSON.stringify(records.map(message))}
    return await Promise.all(payloads.map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))`)
}

export const waitForCount = (host, count, timeoutMs = 30000) => host.waitFor('main', `
  return Number((document.querySelector('.counter')?.textContent ?? '').replace(/[^0-9]/g, '')) === ${count}`,
{ timeoutMs })

export const messages = (host, type) => host.evaluate('main', `
  return [...document.querySelectorAll('.el-message--${type}')].map((m) => m.textContent.trim())`)

export const waitForMessage = (host, type, pattern, timeoutMs = 30000) => host.waitFor('main', `
  return [...document.querySelectorAll('.el-message--${type}')].map((m) => m.textContent.trim())
    .find((text) => new RegExp(${JSON.stringify(pattern.source)}).test(text))`, { timeoutMs })

export const clickButton = (text) => `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)})
  button.click()`

export const switchOn = (label) => `
  const item = [...document.querySelectorAll('.el-form-item')].find((i) => i.textContent.includes(${JSON.stringify(label)}))
  item.querySelector('.el-switch').click()`

/** Exports the table as CSV and returns the file's text. */
export async function exportCsv(host) {
  for (const name of readdirSync(host.downloadsDir)) rmSync(join(host.downloadsDir, name))
  await host.evaluate('main', "document.querySelectorAll('.el-message').forEach((m) => m.remove())")
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '导出CSV' && b.offsetParent)")
  await host.evaluate('main', clickButton('导出CSV'))
  await waitForMessage(host, 'success', /已导出到/, 60000)
  const [file] = readdirSync(host.downloadsDir)
  return readFileSync(join(host.downloadsDir, file), 'utf8')
}

export const csvIds = (csv) => csv.trim().split(/\r?\n/).slice(1).map((line) => line.slice(line.lastIndexOf(',') + 1))
