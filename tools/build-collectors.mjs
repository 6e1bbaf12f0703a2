// Writes the self-contained collection scripts into `scriptDir`: for every
// site module web/script/sites/<name>.js the file <name>.js, made of the site
// addresses (KZ_SITES), the framework and the module, in that order, as one
// classic script that runs after jQuery.
//
// forTests takes the site addresses from the loopback fixture sites instead
// of the public sites.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const read = (path) => readFileSync(join(root, path), 'utf8')

export async function buildCollectors(scriptDir, { forTests }) {
  const addresses = siteAddresses(forTests)
  const framework = read('web/script/framework.js')
  mkdirSync(scriptDir, { recursive: true })
  for (const name of readdirSync(join(root, 'web/script/sites')).filter((n) => n.endsWith('.js'))) {
    const text = [
      `// Tovrello collection script ${name}, built from web/script/.`,
      `var KZ_SITES = ${JSON.stringify(addresses, null, 2)};`,
      framework,
      read(`web/script/sites/${name}`),
    ].join('\n')
    writeFileSync(`${scriptDir}/${name}`, text)
  }
}

function siteAddresses(forTests) {
  const addresses = JSON.parse(read('web/script/site-addresses.json'))
  if (!forTests) return addresses
  const fixtures = JSON.parse(read('tests/fixtures/sites/site-addresses.json'))
  const missing = Object.keys(addresses).filter((key) => !(key in fixtures))
  if (missing.length) throw new Error(`tests/fixtures/sites/site-addresses.json lacks ${missing.join(', ')}`)
  return fixtures
}
