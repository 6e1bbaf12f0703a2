// Downloads that a hostile site starts in a collection window, with names
// that aim outside the download folder or at hidden start-up files. The host
// runs without a configured download folder, so downloads land in the home
// folder itself, where a hidden name would do the most harm.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow } from './host_helpers.mjs'

const unique = `tovrello-hostile-${process.pid}`
// A name with a line break is left out: WebKit's blob loader puts the name
// into a header that libsoup refuses, so such a download never starts and
// never reaches the host.
const names = [
  `../../${unique}-up.csv`,
  `/tmp/${unique}-absolute.csv`,
  '.profile',
  '.bashrc',
  '..',
  'a\u0000b.csv',
  'tab\tand\u007fdelete.csv',
  `C:\\Users\\x\\${unique}-windows.exe`,
  `${'long'.repeat(100)}.csv`,
]

let host, server, emptyConfig

before(async () => {
  server = await startPageServer({ '/site.html': { body: '<!DOCTYPE html><body>site</body>' } })
  // No user-dirs.dirs: the download folder is the home folder.
  emptyConfig = mkdtempSync(join(tmpdir(), 'tovrello-config-'))
  host = await startHost({ env: { XDG_CONFIG_HOME: emptyConfig } })
})

after(async () => {
  await host?.close()
  await server?.close()
  rmSync(emptyConfig, { recursive: true, force: true })
})

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))

// The files directly in the home folder whose content marks them as ours.
function savedFiles() {
  return readdirSync(host.home)
    .filter((name) => statSync(join(host.home, name)).isFile())
    .map((name) => [name, readFileSync(join(host.home, name), 'utf8')])
    .filter(([, content]) => content.startsWith('download '))
}

test('downloads with hostile names land as plain visible files in the download folder', async () => {
  const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
  const lost = []
  for (const [i, name] of names.entries()) {
    await host.evaluate(label, `
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(['download ${i}'], { type: 'text/csv' }));
      link.download = ${JSON.stringify(name)};
      document.body.append(link);
      link.click();
      link.remove();`)
    let found = false
    for (let wait = 0; wait < 100 && !found; wait++) {
      await sleep(100)
      found = savedFiles().some(([, content]) => content === `download ${i}`)
    }
    if (!found) lost.push(name)
  }
  assert.deepEqual(lost, [], `every download is saved; host said: ${host.stderr.join('\n')}`)
  const saved = savedFiles()
  assert.equal(saved.length, names.length, JSON.stringify(saved.map(([name]) => name)))
  for (const [name] of saved) {
    assert.ok(!name.startsWith('.'), `visible: ${JSON.stringify(name)}`)
    assert.ok(!/[\u0000-\u001f\u007f]/.test(name), `no control characters: ${JSON.stringify(name)}`)
    assert.ok(Buffer.byteLength(name) <= 255, `a valid file name: ${name.length}`)
  }
  for (const target of [
    join(host.home, '.profile'), join(host.home, '.bashrc'), resolve(host.home, '../..', `${unique}-up.csv`),
    resolve(host.home, '..', `${unique}-up.csv`), `/tmp/${unique}-absolute.csv`,
  ]) {
    assert.equal(existsSync(target), false, `nothing written to ${target}`)
  }
})
