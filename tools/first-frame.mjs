// Renders the main page's first frame into its index.html at build time, so
// the window paints the page before its bundle has run; the app replaces the
// frame when it mounts. The bundle is fetched at once but started only after
// that paint: started at once, it would run and mount before the first paint
// and hold it back by 0.1-0.2 s. A hidden window paints nothing, so the
// bundle starts after START_WAIT_MS at the latest.
import { build } from 'vite'
import { readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'
import { afterNextPaint, afterNextPaintOrTimeout } from '../web/app/lib/frames.js'

const START_WAIT_MS = 500
const FIRST_FRAME_ENTRY = 'app/first-frame.js'

export async function addFirstFrame(outDir) {
  const indexPath = join(outDir, 'index.html')
  writeFileSync(indexPath, withFirstFrame(readFileSync(indexPath, 'utf8'), await renderApp(`${outDir}-first-frame`)))
}

// The server build goes beside the page tree, inside the project, where its
// imports find the project's packages.
async function renderApp(serverDir) {
  try {
    await build({
      logLevel: 'warn',
      build: { ssr: FIRST_FRAME_ENTRY, outDir: serverDir, emptyOutDir: true },
      // Element Plus's modules import their style sheets, which only the
      // bundler can take.
      ssr: { noExternal: ['element-plus'] },
    })
    // The settings store reads the page's own origin as it loads; the
    // first frame shows nothing of it.
    globalThis.location = new URL('http://first-frame.invalid/')
    const { renderFirstFrame } = await import(pathToFileURL(join(serverDir, 'first-frame.js')))
    return await renderFirstFrame()
  } finally {
    delete globalThis.location
    rmSync(serverDir, { recursive: true, force: true })
  }
}

function withFirstFrame(page, frame) {
  const bundle = page.match(/<script type="module" crossorigin src="([^"]+)"><\/script>/)
  if (!bundle) throw new Error('index.html: no module script for the bundle')
  if (!page.includes('<div id="app"></div>')) throw new Error('index.html: no empty <div id="app">')
  // Labels of a form with automatic label width (the only ones wrapped)
  // line up on the widest, as Element Plus lines them up on mounting: the
  // frame must not shift when the app replaces it. The bundle waits for the
  // paint with the page's own helpers, run from their source.
  const script = `<script>
      for (const form of document.querySelectorAll('#app .el-form')) {
        const labels = [...form.querySelectorAll('.el-form-item__label-wrap > .el-form-item__label')]
        const widths = labels.map((label) => Math.ceil(Number.parseFloat(getComputedStyle(label).width)))
        const widest = Math.max(0, ...widths)
        labels.forEach((label, i) => widest > widths[i] && (label.parentElement.style.marginLeft = (widest - widths[i]) + 'px'))
      }
      ;(() => {
        ${afterNextPaint}
        ${afterNextPaintOrTimeout}
        afterNextPaintOrTimeout(() => import(${JSON.stringify(bundle[1])}), ${START_WAIT_MS})
      })()
    </script>`
  return page
    .replace(bundle[0], `<link rel="modulepreload" crossorigin href="${bundle[1]}">`)
    .replace('<div id="app"></div>', `<div id="app">${frame}</div>\n    ${script}`)
}
