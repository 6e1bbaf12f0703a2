// Builds the page tree that the program embeds: the Vite bundle with its
// entry document, the source catalogue, the collection scripts with their
// jQuery, and the logos.
//
// usage: node tools/build-web.mjs <outDir> [--test]
//   --test builds the tree for the test host: the page talks to the test
//   service, the catalogue and the collection scripts point at the loopback
//   fixture sites.
import { build } from 'vite'
import { cpSync, mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { buildCollectors } from './build-collectors.mjs'

export const TEST_SERVICE_ORIGIN = 'http://127.0.0.1:38416'

const outDir = resolve(process.argv[2] ?? 'build/web')
const forTests = process.argv.includes('--test')
if (forTests) process.env.TOVRELLO_SERVICE_ORIGIN = TEST_SERVICE_ORIGIN

await build({ logLevel: 'warn', build: { outDir } })
const catalogue = forTests ? 'tests/fixtures/collect_source_list.json' : 'web/collect_source_list.json'
cpSync(catalogue, `${outDir}/collect_source_list.json`)
cpSync('web/logos', `${outDir}/logos`, { recursive: true })
mkdirSync(`${outDir}/script/lib`, { recursive: true })
cpSync('node_modules/jquery-collector/dist/jquery.js', `${outDir}/script/lib/jquery.js`)
await buildCollectors(`${outDir}/script`, { forTests })
