// Mining benchmark in the real host: the miner, bundled with its jQuery, runs
// in the test host's main window on WebKit's engine and HTML parser.
//   node bench/mining/host.mjs   (TOVRELLO_TEST_HOST names the test host)
import { build } from 'vite'
import { startHost } from '../../tests/e2e/harness.mjs'
import { formatContactPages, formatResults } from './measure.mjs'

const bundle = await build({
  configFile: false,
  logLevel: 'warn',
  build: {
    write: false,
    minify: true,
    lib: { entry: new URL('./in-page.js', import.meta.url).pathname, formats: ['iife'], name: 'miningBench', fileName: 'bench' },
  },
})
const script = bundle[0].output[0].code

const host = await startHost({ patient: true })
try {
  // Bounded only against a hung page: a slow or busy machine must finish.
  const results = await host.evaluate('main', `${script}\nreturn await miningBench.run()`)
  console.log(formatResults('WebKitGTK web view', results.mining))
  console.log(formatContactPages('WebKitGTK web view', results.contactPages))
} finally {
  await host.close()
}
