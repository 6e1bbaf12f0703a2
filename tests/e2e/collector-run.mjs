// What an end-to-end collector test needs: the fixture sites, the maker's
// service with the test resource tree, the test host, a source launched the
// way the user does it (records page, source dialog, card), and the rows of
// the main window's table.
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startService } from './service.mjs'
import { startFixtureSites } from '../fixtures/sites/server.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'

// Starts everything for the named fixture sites; stop() ends all of it.
export async function startCollectorRun(siteNames) {
  const started = []
  const stop = () => Promise.all(started.map((part) => part.stop()))
  try {
    const sites = await startFixtureSites(siteNames)
    started.push(sites)
    const service = await startService({ tree: join(buildDir, 'web-test') })
    started.push(service)
    const host = await startHost()
    started.push({ stop: () => host.close() })
    return { host, sites, service, stop }
  } catch (error) {
    await stop()
    throw error
  }
}

// Opens the source dialog, clicks the card of the source named `name` and
// resolves with the label of the collection window once the collection
// script has put its panel into the site's first page.
export async function launchSource(host, name) {
  const before = await host.labels()
  await host.waitFor('main', `
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '选择采集来源')
    button?.click()
    return Boolean(button)
  `, { timeoutMs: 15000 })
  await host.waitFor('main', `
    const card = [...document.querySelectorAll('.source-card')]
      .find((c) => c.querySelector('.source-title').textContent.trim().startsWith(${JSON.stringify(name)}))
    if (!card) return false
    card.click()
    return true
  `, { timeoutMs: 15000 })
  const label = await waitForValue(async () => (await host.labels()).find((l) => !before.includes(l)), 15000)
  await host.waitFor(label, "return document.getElementById('collection-panel') !== null", { timeoutMs: 15000 })
  return label
}

// The panel's visible parts that stick out of its box, by tag and text:
// what the site's page would paint over or the user could not reach.
export function panelOverflow(host, label) {
  return host.evaluate(label, `
    const panel = document.getElementById('collection-panel')
    const box = panel.getBoundingClientRect()
    return [...panel.querySelectorAll('*')]
      .filter((part) => part.getClientRects().length > 0)
      .filter((part) => {
        const r = part.getBoundingClientRect()
        return r.top < box.top - 0.5 || r.left < box.left - 0.5 || r.bottom > box.bottom + 0.5 || r.right > box.right + 0.5
      })
      .map((part) => part.localName + ' ' + (part.value || part.textContent).trim())
  `)
}

// The rows the main window's table shows, each as { column title: cell text };
// a row still on its way from the host's store (shown empty) is left out.
export function tableRows(host) {
  return host.evaluate('main', `
    const titles = [...document.querySelectorAll('.el-table-v2__header-cell')].map((c) => c.textContent.trim())
    return [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')]
      .map((row) => [...row.querySelectorAll('.el-table-v2__row-cell')].map((c) => c.textContent.trim()))
      .map((cells) => Object.fromEntries(cells.map((text, i) => [titles[i], text])))
      .filter((row) => row['序号'] !== '')
      .sort((a, b) => Number(a['序号']) - Number(b['序号']))
  `)
}

export async function waitForRows(host, count, timeoutMs = 20000) {
  return waitForValue(async () => {
    const rows = await tableRows(host)
    return rows.length >= count ? rows : undefined
  }, timeoutMs)
}

// The alerts that the fixture pages of the window's tab have recorded.
export function fixtureAlerts(host, label) {
  return host.evaluate(label, "return JSON.parse(sessionStorage.getItem('fixture-alerts') || '[]')")
}

async function waitForValue(probe, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const value = await probe()
    if (value !== undefined) return value
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms`)
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
}
