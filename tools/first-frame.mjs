// Renders the main page's first frame into its index.html at build time, so
// the window paints the page before its bundle has run; the app replaces the
// frame when it mounts. The style rules the frame uses are inlined and the
// page's style sheet loads only after the first paint: loaded at once, it
// held that paint back (about 20 ms with the document loaded in one piece,
// on a 48 kB sheet of which the frame uses 13). The bundle is fetched at
// once but started only after that paint, once the style sheet is in:
// started at once, it would run and mount before the first paint and hold it
// back by 0.1-0.2 s, and mounted before the sheet, the app's other parts
// would show unstyled. A hidden window paints nothing, so the sheet and the
// bundle start after START_WAIT_MS at the latest.
import Beasties from 'beasties'
import { build } from 'vite'
import { readFileSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'
import { afterNextPaint, afterNextPaintOrTimeout } from '../web/app/lib/frames.js'

const START_WAIT_MS = 500
// The page's style sheet link as Vite writes it, and as beasties keeps it.
const SHEET_LINK = /<link rel="stylesheet" crossorigin href="([^"]+)">/
const FIRST_FRAME_ENTRY = 'app/first-frame.js'

export async function addFirstFrame(outDir) {
  const indexPath = join(outDir, 'index.html')
  const page = withFirstFrame(readFileSync(indexPath, 'utf8'), await renderApp(`${outDir}-first-frame`))
  writeFileSync(indexPath, await withFrameStyleInline(page, outDir))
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
  const sheet = page.match(SHEET_LINK)
  if (!sheet) throw new Error('index.html: no style sheet link')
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
        afterNextPaintOrTimeout(() => {
          const sheet = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: ${JSON.stringify(sheet[1])} })
          sheet.onload = sheet.onerror = () => import(${JSON.stringify(bundle[1])})
          document.head.append(sheet)
        }, ${START_WAIT_MS})
      })()
    </script>`
  return page
    .replace(bundle[0], `<link rel="modulepreload" crossorigin href="${bundle[1]}">`)
    .replace('<div id="app"></div>', `<div id="app">${frame}</div>\n    ${script}`)
}

// Inlines the rules of the page's style sheet that the frame uses, and
// takes the sheet's link out of the document: the frame's script loads it.
async function withFrameStyleInline(page, outDir) {
  const beasties = new Beasties({ path: outDir, publicPath: '/', preload: false, pruneSource: false, logLevel: 'warn' })
  const inlined = await beasties.process(page)
  if (!SHEET_LINK.test(inlined)) throw new Error('index.html: the style sheet link went missing while inlining its rules')
  return inlined.replace(new RegExp(String.raw`\s*` + SHEET_LINK.source), '')
}
