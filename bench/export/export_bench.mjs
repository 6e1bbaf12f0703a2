// Export of 1,000,000 stored rows: the host's export (export_bench, the
// program's export library) against a small C program that reads the same
// store with SQLite and writes the same sheet with libxlsxwriter (constant
// memory) or CSV with stdio. Rounds alternate the two, each from a warm
// store; medians reported, with each run's peak memory above its start.
//
//   node bench/export/export_bench.mjs [build dir] [--rows N] [--rounds N]
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const args = process.argv.slice(2)
const option = (name, fallback) => {
  const at = args.indexOf(name)
  return at < 0 ? fallback : Number(args.splice(at, 2)[1])
}
const rows = option('--rows', 1_000_000)
const rounds = option('--rounds', 3)
const buildDir = args[0] ?? process.env.TOVRELLO_BUILD_DIR ?? 'build'
const bench = join(buildDir, 'bench/export/export_bench')
const reference = join(buildDir, 'bench/export/export_reference')

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const mb = (bytes) => (bytes / (1 << 20)).toFixed(1)

const folder = mkdtempSync(join(tmpdir(), 'tovrello-export-bench-'))
try {
  const store = join(folder, 'store.sqlite3')
  execFileSync(bench, ['fill', store, String(rows)], { stdio: 'inherit' })
  const runs = { xlsx: { host: [], reference: [] }, csv: { host: [], reference: [] } }
  // Each run starts with the store in the page cache, and the two take turns
  // at going first: a run that read the store from the disk would lose.
  const warm = () => execFileSync('cat', [store], { stdio: ['ignore', 'ignore', 'inherit'] })
  const hostRun = (format) => {
    warm()
    const run = JSON.parse(execFileSync(bench, ['run', store, format, folder], { encoding: 'utf8' }))
    rmSync(run.file)
    return run
  }
  const referenceRun = (format) => {
    warm()
    const output = join(folder, `reference.${format}`)
    const run = JSON.parse(execFileSync(reference, [store, format, output], { encoding: 'utf8' }))
    rmSync(output)
    return run
  }
  for (let round = 0; round < rounds; round++) {
    for (const format of ['xlsx', 'csv']) {
      const [ours, theirs] = round % 2 === 0
        ? [hostRun(format), referenceRun(format)]
        : [referenceRun(format), hostRun(format)].reverse()
      runs[format].host.push(ours)
      runs[format].reference.push(theirs)
      console.log(`round ${round + 1} ${format}: host ${ours.ms} ms, reference ${theirs.ms} ms`)
    }
  }
  console.log(`\nExport of ${rows.toLocaleString('en')} rows, medians of ${rounds} rounds (the ratio: of each round's pair)`)
  console.log('| Measure | Host | Reference | Ratio | Target |')
  console.log('|---|---|---|---|---|')
  for (const [format, target] of [['xlsx', 1.25], ['csv', 1.25]]) {
    const { host, reference: ref } = runs[format]
    const ratio = median(host.map((run, i) => run.ms / ref[i].ms))
    const ms = (list) => median(list.map((run) => run.ms)).toFixed(0)
    console.log(`| ${format.toUpperCase()} time | ${ms(host)} ms | ${ms(ref)} ms | ${ratio.toFixed(2)} | <= ${target} |`)
  }
  for (const format of ['xlsx', 'csv']) {
    const host = Math.max(...runs[format].host.map((run) => run.growthBytes))
    const ref = Math.max(...runs[format].reference.map((run) => run.growthBytes))
    console.log(`| ${format.toUpperCase()} memory growth (largest) | ${mb(host)} MB | ${mb(ref)} MB | | <= 64 MB |`)
  }
} finally {
  rmSync(folder, { recursive: true, force: true })
}
