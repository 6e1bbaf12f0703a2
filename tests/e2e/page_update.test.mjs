// When the maker's service names another version, the page makes the user
// update: an alert that cannot be dismissed, then the program ends with 1.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startService } from './service.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
let service, host

before(async () => {
  // Only the form differs from the program's "25.7.15": the texts are compared.
  service = await startService({ tree: join(buildDir, 'web-test'), settings: { VERSION: '25.07.15' } })
  host = await startHost({ hostPath: process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host') })
})

after(async () => {
  await host?.close()
  await service?.stop()
})

const alertBox = `
  const box = document.querySelector('.el-message-box')
  return box && {
    title: box.querySelector('.el-message-box__title')?.textContent.trim(),
    message: box.querySelector('.el-message-box__message')?.textContent.trim(),
    buttons: [...box.querySelectorAll('button')].map((b) => b.textContent.trim()).filter(Boolean),
    closeIcon: box.querySelector('.el-message-box__headerbtn') !== null,
  }`

test('another version brings an update alert that ends the program with status 1', async () => {
  const shown = await host.waitFor('main', alertBox, { timeoutMs: 15000 })
  assert.deepEqual(shown, {
    title: '更新提示',
    message: '检测到新版本已发布，请更新后继续使用',
    buttons: ['立即下载更新'],
    closeIcon: false,
  })
  await host.evaluate('main', `
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))
    document.querySelector('.el-overlay-message-box')?.click()`)
  await new Promise((resolve) => setTimeout(resolve, 500))
  assert.ok(await host.evaluate('main', alertBox), 'the alert stays')

  await host.evaluate('main', "document.querySelector('.el-message-box button.el-button--primary').click()")
  await host.waitFor('main', "return document.querySelector('.el-message--warning')?.textContent.trim() === '稍后将自动关闭'")
  assert.equal(await Promise.race([host.exited, new Promise((resolve) => setTimeout(() => resolve('still running'), 15000))]), 1)
})
