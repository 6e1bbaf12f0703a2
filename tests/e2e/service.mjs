// Starts the local maker service (the same nginx configuration as
// `make run`) for end-to-end tests, serving `tree` as the resource tree;
// `settings` replaces dictionary entries by name.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { writeConfig } from '../../service/config.mjs'

async function waitUntilAnswering(origin, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`nginx exited with status ${child.exitCode}`)
    try {
      await fetch(`${origin}/`)
      return
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 50))
    }
  }
  throw new Error(`the service did not answer on ${origin} within ${timeoutMs} ms`)
}

// Another server on the port would answer in place of ours.
function ensurePortFree(port) {
  return new Promise((resolve, reject) => {
    const probe = createServer()
    probe.once('error', () => reject(new Error(`port ${port} is in use`)))
    probe.listen(port, '127.0.0.1', () => probe.close(resolve))
  })
}

// The port of the service origin that the test page tree is built with.
export const TEST_SERVICE_PORT = 38416

export async function startService({ port = TEST_SERVICE_PORT, tree, settings } = {}) {
  if (!tree) throw new Error('startService: the resource tree is required')
  await ensurePortFree(port)
  const dir = mkdtempSync(join(tmpdir(), 'tovrello-service-'))
  const config = writeConfig({ dir, port, tree, settings })
  const stderr = []
  const child = spawn('nginx', ['-p', dir, '-e', `${dir}/error.log`, '-c', config, '-g', 'daemon off;'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  child.stderr.on('data', (chunk) => stderr.push(String(chunk)))
  const exited = new Promise((resolve) => child.once('exit', resolve))
  const origin = `http://127.0.0.1:${port}`
  try {
    await waitUntilAnswering(origin, child, 10000)
  } catch (error) {
    child.kill('SIGTERM')
    await exited
    rmSync(dir, { recursive: true, force: true })
    throw new Error(`${error.message}\n${stderr.join('')}`)
  }
  return {
    origin,
    visitsLog: `${dir}/visits.log`,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM')
      await exited
      rmSync(dir, { recursive: true, force: true })
    },
  }
}
