// The export dialog in jsdom against a fake host: the host writes the file;
// the page asks for it with the switches, shows the host's progress and
// tells how the export ended.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import ExportDialog from '../../web/app/components/ExportDialog.vue'

let app
let dialog
let rowCount
let listeners
let invoke

beforeEach(async () => {
  listeners = {}
  invoke = vi.fn()
  vi.stubGlobal('__HOST_IPC__', {
    invoke,
    listen: async (event, handler) => {
      listeners[event] = handler
      return () => {}
    },
  })
  rowCount = 3
  const root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp({ render: () => h(ExportDialog, { ref: (instance) => (dialog = instance), rowCount: () => rowCount }) })
  app.mount(root)
  await nextTick()
})

afterEach(() => {
  app.unmount()
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const dialogShown = () => [...document.querySelectorAll('.el-dialog')].some((d) => d.style.display !== 'none')
const messages = () => [...document.querySelectorAll('.el-message')].map((m) => m.textContent.trim())

async function openDialog() {
  dialog.open()
  await vi.waitFor(() => expect(button('导出CSV')).toBeTruthy())
}

describe('export dialog', () => {
  it('warns about an empty table and opens nothing', async () => {
    rowCount = 0
    dialog.open()
    await vi.waitFor(() => expect(messages()).toContain('数据为空不可导出'))
    expect(document.querySelector('.el-dialog')).toBeNull()
    expect(invoke).not.toHaveBeenCalled()
  })

  it('asks the host for the file with the switches, shows its progress and where the file went', async () => {
    let finish
    invoke.mockImplementation(() => new Promise((resolve) => (finish = resolve)))
    await openDialog()
    for (const text of ['附加整理列', '合并重复行']) {
      ;[...document.querySelectorAll('.el-switch')].find((s) => s.textContent.includes(text)).click()
    }
    await nextTick()
    button('导出EXCEL').click()
    expect(invoke).toHaveBeenCalledWith('export_table', { format: 'xlsx', extraColumns: true, mergeDuplicates: true })
    listeners['export-progress']({ payload: { done: 250, total: 1000 } })
    await vi.waitFor(() => expect(document.querySelector('.export-progress .el-progress__text')?.textContent.trim()).toBe('25%'))
    finish({ file: '/home/u/Downloads/1752537600123.xlsx', rows: 1000, cutCells: 2 })
    await vi.waitFor(() => expect(document.querySelector('.export-progress')).toBeNull())
    expect(messages()).toContain('已导出到 /home/u/Downloads/1752537600123.xlsx，2 个单元格的文本超过 32767 个字符，已截断')
  })

  it('tells why an export failed', async () => {
    invoke.mockRejectedValue(new Error('cannot write /home/u/Downloads/.x: No space left on device'))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await openDialog()
    button('导出CSV').click()
    await vi.waitFor(() => expect(messages()).toContain('导出失败: cannot write /home/u/Downloads/.x: No space left on device'))
    expect(document.querySelector('.export-progress')).toBeNull()
  })
})
