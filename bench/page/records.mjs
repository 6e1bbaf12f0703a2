// Deterministic collected records for the page benchmarks: every field that
// a collector fills, unique ids, numbers where collectors deliver numbers.
export function benchRecord(i) {
  return {
    id: `bench-${i}`,
    name: `Café Nummer ${i}, "Am Markt"`,
    address: `${i % 500} Market Street, Springfield`,
    lat: 55.755826 + (i % 1000) / 1e6,
    lng: 37.6173 + (i % 997) / 1e6,
    country: 'United Kingdom',
    city: 'Springfield',
    href: `https://maps.example/place/${i}`,
    score: (i % 50) / 10,
    tel: [`+44 20 7946 ${String(i % 10000).padStart(4, '0')}`],
    website: `https://cafe${i}.example/`,
    label: 'Café,Restaurant',
    keyword: 'cafe',
    source: 'Yell黄页',
  }
}

export function benchPayload(i) {
  return JSON.stringify({ id: 'website', data: benchRecord(i) })
}

// Counts events and, on a 0 ms timer chain, records the longest gap between
// two ticks while the burst is being handled: the longest main-thread task.
// `done()` tells when the page has finished with the burst.
export const probe = (done) => `
  const b = window.bench = { count: 0, first: 0, end: 0, maxGap: 0, measuring: false }
  await __HOST_IPC__.listen('call-event', () => {
    if (b.count++ === 0) { b.first = performance.now(); b.measuring = true }
  })
  let previous = performance.now()
  const tick = () => {
    const now = performance.now()
    if (b.measuring) {
      b.maxGap = Math.max(b.maxGap, now - previous)
      if (${done}) { b.end = now; b.measuring = false }
    }
    previous = now
    setTimeout(tick, 0)
  }
  setTimeout(tick, 0)`

// Starts sending records `from` to `to` (exclusive), 500 in flight at a
// time; `window.sent` counts the relays that have settled.
export const startSending = (from, to) => `
  ${benchRecord.toString()}
  ${benchPayload.toString()}
  window.sent = 0
  ;(async () => {
    for (let i = ${from}; i < ${to}; i += 500) {
      const sends = []
      for (let j = i; j < Math.min(${to}, i + 500); j++) {
        sends.push(__HOST_IPC__.invoke('call_main_window_js', { payload: benchPayload(j) }))
      }
      await Promise.all(sends)
      window.sent += sends.length
    }
  })()`

// The baseline page: one of the program's origin whose only script counts
// the relayed events.
export async function openCountOnlyPage(host) {
  await host.evaluate('main', "location.href = '/bench-baseline'")
  await host.waitFor('main', "return location.pathname === '/bench-baseline' && document.readyState === 'complete' && typeof __HOST_IPC__ === 'object'")
  await host.evaluate('main', "await __HOST_IPC__.listen('call-event', () => {})")
}
