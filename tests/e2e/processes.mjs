// The process table read from /proc, for tests and benchmarks that look at
// the web processes below a host.
import { readFileSync, readdirSync } from 'node:fs'

// Every process as { pid, comm, ppid, start } (start in clock ticks since boot).
export function processTable() {
  const table = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const close = stat.lastIndexOf(')')
      const fields = stat.slice(close + 2).split(' ')
      table.push({ pid: Number(name), comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(fields[1]), start: Number(fields[19]) })
    } catch {}
  }
  return table
}

// The processes below `pid` in `table`, parents before their children.
export function descendants(table, pid) {
  const found = []
  const walk = (parent) => {
    for (const p of table) if (p.ppid === parent) { found.push(p); walk(p.pid) }
  }
  walk(pid)
  return found
}
