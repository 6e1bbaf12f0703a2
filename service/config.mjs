// Writes the local maker service's nginx configuration into `dir`.
//
// usage: node service/config.mjs <dir> <port> <tree>
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { userInfo } from 'node:os'
import { projectVersion } from '../tools/project.mjs'

const here = dirname(fileURLToPath(import.meta.url))

// `settings` replaces entries by name (tests use it to announce another
// version, for instance).
export function dictionary(origin, settings = {}) {
  const entries = {
    VERSION: projectVersion,
    TEL: '',
    WEB_SITE: `${origin}/`,
    SERVER_URL: '',
    COLLECTION_RESOURCE_PATH: `${origin}/resources`,
    ...settings,
  }
  return { code: 200, msg: 'ok', data: Object.entries(entries).map(([name, value]) => ({ name, value })) }
}

// Returns the path of the written configuration file.
export function writeConfig({ dir, port, tree, settings }) {
  const run = resolve(dir)
  for (const sub of ['body', 'proxy', 'fastcgi', 'uwsgi', 'scgi']) mkdirSync(`${run}/tmp/${sub}`, { recursive: true })
  const answer = JSON.stringify(dictionary(`http://127.0.0.1:${port}`, settings))
  // The answer stands in a single-quoted nginx string.
  if (/['\\$]/.test(answer)) throw new Error(`settings dictionary cannot hold ', \\ or $: ${answer}`)
  const values = {
    // A master started as root would hand its workers to "nobody", who may
    // read neither the tree nor the run folder.
    USER: process.getuid() === 0 ? `user ${userInfo().username};` : '',
    RUN: run,
    PORT: String(port),
    TREE: resolve(tree),
    SITE: resolve(here, 'site'),
    DICTIONARY: answer,
  }
  const template = readFileSync(resolve(here, 'nginx.conf.in'), 'utf8')
  const text = template.replace(/@([A-Z]+)@/g, (_, name) => values[name])
  const file = `${run}/nginx.conf`
  writeFileSync(file, text)
  return file
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir, port, tree] = process.argv.slice(2)
  console.log(writeConfig({ dir, port: Number(port), tree }))
}
