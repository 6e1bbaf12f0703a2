// Starts the test host (tovrello-test-host) under its own Xvfb with its own
// temporary HOME and XDG folders, and lets a test look into its pages.
//
//   const host = await startHost()
//   await host.evaluate('main', 'return document.title')   // async function body
//   await host.waitFor('main', 'return window.ready', { timeoutMs: 5000 })
//   await host.waitForProgress('main', 'return { done: window.done, progress: window.count }')
//   await host.labels()                                     // ['main', ...]
//   await host.closeWindow(label)                           // as the user would
//   await host.dialogs()                                    // [{ title, texts, buttons, entries, width }]
//   await host.pressDialogButton('确定')
//   await host.fillDialogEntry('text')                      // into an open dialog's entry
//   await host.windowTexts(label)                           // { texts, buttons } of the window beside its page
//   await host.pressWindowButton(label, '关闭')
//   host.stdout, host.stderr                                // lines so far
//   await host.waitForLine('stdout', (line) => line.startsWith('页面加载完成: '))
//   host.downloadsDir                                       // the XDG download folder
//   await host.exited                                       // exit status
//   await host.kill()                                       // SIGKILL to the host process itself
//   await host.close({ keepHome: true })                    // then startHost({ home: host.home }) runs again on the same data
//   await host.close()
//
// The host binary comes from TOVRELLO_TEST_HOST (set by CTest), else
// build/tests/tovrello-test-host.
import { spawn } from 'node:child_process'
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
const defaultHost = process.env.TOVRELLO_TEST_HOST ?? join(repo, 'build/tests/tovrello-test-host')

// Unreferenced, so a pending wait never keeps a finished test file alive.
// A wait of Infinity never ends (benchmarks wait without a limit, as a slow
// machine stretches their runs).
const sleep = (ms) => new Promise((done) => { if (ms !== Infinity) setTimeout(done, ms).unref() })

function isolatedHome(reused) {
  const home = reused ?? mkdtempSync(join(tmpdir(), 'tovrello-e2e-'))
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
  }
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 })
  const downloadsDir = join(home, 'Downloads')
  mkdirSync(downloadsDir, { recursive: true })
  writeFileSync(join(dirs.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
  return { home, dirs, downloadsDir }
}

// Splits a stream into lines, appending each to `lines` and telling `onLine`.
// Only a new chunk can hold the next line break, so a line of megabytes
// (a relayed record's diagnostic line) costs its length once, not once per chunk.
function collectLines(stream, lines, onLine) {
  let rest = ''
  stream.setEncoding('utf8')
  stream.on('data', (chunk) => {
    let start = 0
    let end
    while ((end = chunk.indexOf('\n', start)) >= 0) {
      lines.push(rest + chunk.slice(start, end))
      rest = ''
      start = end + 1
      onLine()
    }
    rest += chunk.slice(start)
  })
}

/**
 * @param {object} [options]
 * @param {string} [options.hostPath] the host executable
 * @param {object} [options.env] extra environment variables
 * @param {number} [options.readyTimeoutMs] how long to wait for the main page (default 30000; Infinity: no limit)
 * @param {boolean} [options.patient] no time limit on any wait unless one is given (benchmarks: a slow
 *   or busy machine only stretches the run)
 * @param {boolean} [options.waitForMain] wait until the main page has loaded (default true)
 * @param {string} [options.home] the home folder of an earlier run, kept with close({ keepHome: true })
 */
export async function startHost(options = {}) {
  const { home, dirs, downloadsDir } = isolatedHome(options.home)
  const limit = (ms) => (options.patient ? Infinity : ms)
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    ...dirs,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    GSK_RENDERER: 'cairo',
    LIBGL_ALWAYS_SOFTWARE: '1',
    NO_AT_BRIDGE: '1',
    ...options.env,
  }
  const child = spawn(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1200x24', options.hostPath ?? defaultHost],
    { env, stdio: ['ignore', 'pipe', 'pipe', 'pipe'], detached: true },
  )

  const stdout = []
  const stderr = []
  const lineWaiters = new Set()
  const notify = () => { for (const waiter of lineWaiters) waiter() }
  collectLines(child.stdout, stdout, notify)
  collectLines(child.stderr, stderr, notify)

  let exitStatus = null
  const exited = new Promise((done) => {
    child.on('exit', (code, signal) => {
      exitStatus = code ?? signal
      done(exitStatus)
      notify()
    })
  })

  const control = child.stdio[3]
  const pending = new Map()
  let nextId = 1
  let ready
  let hostPid = null
  const readyOnce = new Promise((done) => { ready = done })
  const controlLines = []
  collectLines(control, controlLines, () => {
    const message = JSON.parse(controlLines.shift())
    if (message.event === 'ready') {
      hostPid = message.pid
      return ready()
    }
    const request = pending.get(message.id)
    pending.delete(message.id)
    if (message.ok) request?.resolve(message.value)
    else request?.reject(new Error(message.error))
  })
  exited.then(() => {
    for (const request of pending.values()) request.reject(new Error(`host exited with ${exitStatus}`))
    pending.clear()
  })

  // A page that navigates away while it runs a body may never answer, so
  // every request is bounded.
  function request(message, timeoutMs = limit(30000)) {
    if (exitStatus !== null) return Promise.reject(new Error(`host exited with ${exitStatus}`))
    const id = nextId++
    return new Promise((resolve, reject) => {
      const timer = timeoutMs === Infinity ? undefined : setTimeout(() => {
        pending.delete(id)
        reject(new Error(`no answer within ${timeoutMs} ms to ${JSON.stringify(message).slice(0, 200)}`))
      }, timeoutMs)
      const settle = (fn) => (value) => { clearTimeout(timer); fn(value) }
      pending.set(id, { resolve: settle(resolve), reject: settle(reject) })
      control.write(JSON.stringify({ id, ...message }) + '\n')
    })
  }

  const host = {
    stdout,
    stderr,
    downloadsDir,
    home,
    exited,
    pid: child.pid,  // of xvfb-run; the host runs below it
    get hostPid() { return hostPid },

    /** Runs `body` as the body of an async function in window `label`'s top document. */
    evaluate(label, body, { timeoutMs = limit(30000) } = {}) {
      return request({ op: 'evaluate', label, body }, timeoutMs)
    },

    /** Polls `body` in window `label` until it returns a truthy value, which it resolves with. */
    async waitFor(label, body, { timeoutMs = limit(10000), intervalMs = 50 } = {}) {
      const deadline = Date.now() + timeoutMs
      let lastError
      for (;;) {
        try {
          const remaining = Math.max(500, deadline - Date.now())
          const value = await host.evaluate(label, body, { timeoutMs: Math.min(remaining, 5000) })
          if (value) return value
        } catch (error) {
          lastError = error
        }
        if (exitStatus !== null) throw new Error(`host exited with ${exitStatus} while waiting for: ${body}`)
        if (Date.now() > deadline) {
          throw new Error(`timed out waiting in ${label} for: ${body}${lastError ? ` (last error: ${lastError.message})` : ''}`)
        }
        await sleep(intervalMs)
      }
    },

    /**
     * Polls `body` in window `label`, which returns { done, progress }, until
     * `done` is truthy, and resolves with the last answer. Work that takes
     * longer on a slow machine never trips it: it fails only when `progress`
     * has stayed the same (or no answer came) for `stallMs`.
     */
    async waitForProgress(label, body, { stallMs = 120000, intervalMs = 200 } = {}) {
      let lastProgress
      let lastChange = Date.now()
      let lastError
      for (;;) {
        try {
          const answer = await host.evaluate(label, body, { timeoutMs: stallMs })
          if (answer?.done) return answer
          if (answer?.progress !== lastProgress) {
            lastProgress = answer?.progress
            lastChange = Date.now()
          }
        } catch (error) {
          lastError = error
        }
        if (exitStatus !== null) throw new Error(`host exited with ${exitStatus} while waiting for: ${body}`)
        if (Date.now() - lastChange > stallMs) {
          throw new Error(`no progress for ${stallMs} ms in ${label}: ${body}${lastError ? ` (last error: ${lastError.message})` : ''}`)
        }
        await sleep(intervalMs)
      }
    },

    labels() {
      return request({ op: 'labels' })
    },

    /** Closes window `label` as its user would. */
    closeWindow(label) {
      return request({ op: 'close', label })
    },

    /** The program's open dialogs with their visible texts and width: [{ title, texts, buttons, entries, width }]. */
    dialogs() {
      return request({ op: 'dialogs' })
    },

    /** Clicks the button labelled `text` in an open dialog. */
    pressDialogButton(text) {
      return request({ op: 'pressDialogButton', text })
    },

    /** Sets the text of an open dialog's entry. */
    fillDialogEntry(text) {
      return request({ op: 'fillDialogEntry', text })
    },

    /** What window `label` shows beside its page (its notices): { texts, buttons }. */
    windowTexts(label) {
      return request({ op: 'windowTexts', label })
    },

    /** Clicks the button labelled `text` that window `label` shows beside its page. */
    pressWindowButton(label, text) {
      return request({ op: 'pressWindowButton', label, text })
    },

    /** The host's fetch-hook text. */
    fetchHookText() {
      return request({ op: 'fetchHook' })
    },

    /** Resolves with the first line of 'stdout' or 'stderr' that satisfies `predicate`. */
    waitForLine(stream, predicate, { timeoutMs = limit(10000) } = {}) {
      const lines = stream === 'stdout' ? stdout : stderr
      return new Promise((resolve, reject) => {
        let checked = 0
        const check = () => {
          for (; checked < lines.length; checked++) {
            if (predicate(lines[checked])) return finish(() => resolve(lines[checked]))
          }
          if (exitStatus !== null) finish(() => reject(new Error(`host exited with ${exitStatus} before the line came`)))
        }
        const timer = timeoutMs === Infinity ? undefined : setTimeout(() => finish(() => reject(new Error(`timed out waiting for a line on ${stream}`))), timeoutMs)
        const finish = (settle) => {
          clearTimeout(timer)
          lineWaiters.delete(check)
          settle()
        }
        lineWaiters.add(check)
        check()
      })
    },

    /** Kills the host process at once, as a crash would; xvfb-run then ends too. */
    async kill() {
      try { process.kill(hostPid, 'SIGKILL') } catch {}
      await exited
    },

    async close({ keepHome = false } = {}) {
      if (exitStatus === null) {
        control.end()
        const closed = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)])
        if (!closed) {
          try { process.kill(-child.pid, 'SIGKILL') } catch {}
          await exited
        }
      }
      // The web and network processes can still be writing into the home
      // for a moment after the host has gone (seen as ENOTEMPTY).
      if (!keepHome) rmSync(home, { recursive: true, force: true, maxRetries: 10 })
    },
  }

  const readyTimeoutMs = options.readyTimeoutMs ?? limit(30000)
  const started = await Promise.race([
    readyOnce.then(() => true),
    exited.then(() => false),
    sleep(readyTimeoutMs).then(() => false),
  ])
  if (!started) {
    await host.close()
    throw new Error(`test host did not start: ${stderr.join('\n')}`)
  }
  if (options.waitForMain ?? true) {
    // The web view starts on an empty document that is 'complete' too.
    await host.waitFor('main', "return location.protocol === 'tovrello:' && document.readyState === 'complete'",
      { timeoutMs: readyTimeoutMs })
  }
  return host
}
