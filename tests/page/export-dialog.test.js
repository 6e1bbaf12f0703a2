// The export dialog in jsdom with a stand-in writer: how often the progress
// bar changes while an export reports its progress after every task.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import ExportDialog from '../../web/app/components/ExportDialog.vue'
import { buildCsv, PROGRESS_MS } from '../../web/app/lib/export.js'

vi.mock('../../web/app/lib/export.js', async (importOriginal) => ({ ...(await importOriginal()), buildCsv: vi.fn() }))

let app
let dialog

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'performance', 'setTimeout', 'clearTimeout', 'Date'] })
  vi.stubGlobal('__HOST_IPC__', { invoke: async () => null, listen: async () => () => {} })
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:export')
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
  const root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp({ render: () => h(ExportDialog, { ref: (instance) => (dialog = instance), rows: async () => [{ no: 1 }], count: () => 1 }) })
  app.mount(root)
  await nextTick()
})

afterEach(() => {
  app.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const barText = () => document.querySelector('.export-progress .el-progress__text')?.textContent.trim()

describe('export progress', () => {
  it('changes the bar at most once per PROGRESS_MS however often the writer reports', async () => {
    const TASKS = 100
    const TASK_MS = 20
    const shown = []
    buildCsv.mockImplementation(async (rows, onProgress) => {
      for (let done = 1; done <= TASKS; done++) {
        onProgress(done, TASKS)
        vi.advanceTimersByTime(TASK_MS)
        await nextTick()
        if (barText() !== shown.at(-1)) shown.push(barText())
      }
      return { parts: [] }
    })
    dialog.open()
    await nextTick()
    const csvButton = [...document.querySelectorAll('button')].find((button) => button.textContent.trim() === '导出CSV')
    csvButton.click()
    await vi.waitFor(() => expect(buildCsv).toHaveBeenCalled())
    await buildCsv.mock.results[0].value
    expect(shown.length).toBeGreaterThan(1)
    expect(shown.length).toBeLessThanOrEqual((TASKS * TASK_MS) / PROGRESS_MS + 2)
  })
})
