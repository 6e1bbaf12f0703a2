// Saves screenshots of the main window with a few hundred rows, the source
// dialog and the export dialog, for a person to look at.
//
// usage: node tests/e2e/page_screenshots.mjs <outDir>   (TOVRELLO_BUILD_DIR, default build)
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startHost } from './harness.mjs'
import { startService } from './service.mjs'
import { displayOf, waitForRecordsPage } from './host_helpers.mjs'

const outDir = resolve(process.argv[2] ?? 'screenshots')
const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'

const click = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)}).click()`
const pause = (ms) => new Promise((done) => setTimeout(done, ms))

mkdirSync(outDir, { recursive: true })
const service = await startService({ tree: join(buildDir, 'web-test') })
const host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
try {
  const display = displayOf(host.home)
  const shoot = (name) => execFileSync('import', ['-display', display.DISPLAY, '-window', 'root', join(outDir, `${name}.png`)],
    { env: { ...process.env, XAUTHORITY: display.XAUTHORITY } })
  await waitForRecordsPage(host)
  await host.evaluate('main', `
    for (let i = 1; i <= 300; i++) {
      const data = { id: i, name: 'Shop ' + i, tel: ['+44 20 7946 ' + (1000 + i)], email: i % 3 ? [] : ['info@shop' + i + '.example'],
        label: 'Shop', score: 4.5, website: 'https://shop' + i + '.example/', address: i + ' High Street, London',
        lat: 51.5 + i / 1000, lng: -0.12, country: '英国', city: 'London', keyword: 'shop', source: 'Yell黄页' }
      __HOST_IPC__.invoke('call_main_window_js', { payload: JSON.stringify({ id: 'website', data }) })
    }`)
  await host.waitFor('main', "return document.querySelector('.counter')?.textContent.includes('300')")
  // The counter updates before the table has painted its rows.
  await host.waitFor('main', "return document.querySelectorAll('.el-table-v2__row').length > 0")
  await pause(500)
  shoot('main-with-rows')
  await host.evaluate('main', click('选择采集来源'))
  await host.waitFor('main', "return [...document.querySelectorAll('.source-card img')].filter((i) => i.naturalWidth > 0).length === 6",
    { timeoutMs: 15000 })
  await pause(500)
  shoot('source-dialog')
  await host.evaluate('main', "document.querySelector('.el-dialog__headerbtn').click()")
  await pause(500)
  await host.evaluate('main', click('导出数据'))
  await pause(800)
  shoot('export-dialog')
  console.log(`screenshots in ${outDir}`)
} finally {
  await host.close()
  await service.stop()
}
