// Builds the page tree that the program embeds: the Vite bundle with its
// entry document, the source catalogue, the collection scripts with their
// jQuery, and the logos.
// usage: node tools/build-web.mjs <outDir>
import { build } from 'vite'
import { cpSync, mkdirSync } from 'node:fs'
import { resolve } from 'node:path'

const outDir = resolve(process.argv[2] ?? 'build/web')

await build({ logLevel: 'warn', build: { outDir } })
cpSync('web/collect_source_list.json', `${outDir}/collect_source_list.json`)
cpSync('web/logos', `${outDir}/logos`, { recursive: true })
mkdirSync(`${outDir}/script/lib`, { recursive: true })
cpSync('node_modules/jquery-collector/dist/jquery.js', `${outDir}/script/lib/jquery.js`)
