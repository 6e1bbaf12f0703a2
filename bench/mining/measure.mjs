// The measurement shared by the Node run and the in-host run: mining time
// for each page against one plain indexOf pass over the same text (the
// floor), measured side by side in the same run.
import { realWorldPage, adversarialPage, siteWithContactPages } from './pages.mjs'

function median(values) {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

// One indexOf pass is far below the timer's resolution, so the floor is a
// batch of passes divided by their number. Their results are kept so that
// the passes cannot be optimised away.
let passResults = 0
function floorOf(text) {
  const passes = 200
  let sink = 0
  const start = performance.now()
  for (let i = 0; i < passes; i++) sink += text.indexOf('\u0001', i & 1)
  const time = (performance.now() - start) / passes
  passResults += sink
  return time
}

async function timeOf(runs, work) {
  const times = []
  for (let i = 0; i < runs; i++) {
    const start = performance.now()
    await work()
    times.push(performance.now() - start)
  }
  return median(times)
}

// mineContacts and the scans come from the caller, so that each run uses
// its own build of the miner.
export async function measureMining({ mineContacts, findEmails, findPhones, findMessengerLinks }, runs = 5) {
  const pages = [
    ['real-world page', realWorldPage(2_000_000)],
    ['adversarial page', adversarialPage(5_000_000)],
  ]
  const quiet = { log: console.log, info: console.info }
  const results = []
  for (const [name, text] of pages) {
    const floor = median(Array.from({ length: runs }, () => floorOf(text)))
    console.log = console.info = () => {}
    let mined
    const mining = await timeOf(runs, async () => {
      mined = { website: 'https://shop.example/', tel: [] }
      await mineContacts(mined, async () => text)
    })
    Object.assign(console, quiet)
    let doc
    const parse = await timeOf(1, () => (doc = new DOMParser().parseFromString(text, 'text/html')))
    const bodyText = doc.body.textContent
    results.push({
      page: name,
      chars: text.length,
      floorMs: floor,
      miningMs: mining,
      ratio: mining / floor,
      emailScanMs: await timeOf(runs, () => findEmails(text)),
      parseMs: parse,
      bodyTextMs: await timeOf(runs, () => doc.body.textContent),
      linkSearchMs: await timeOf(runs, () => doc.querySelectorAll('a[href^="tel:"], a[href^="callto:"]').length),
      phoneScanMs: await timeOf(runs, () => findPhones(bodyText)),
      messengerScanMs: await timeOf(runs, () => ['telegram', 'whatsapp', 'viber'].map((m) => findMessengerLinks(text, m))),
      found: { email: mined.email?.length ?? 0, tel: mined.tel.length, telegram: mined.telegram?.length ?? 0 },
    })
  }
  return results
}

// Mining a record whose start page has no e-mail address and two contact
// pages (three pages read) against mining one start page. The two alternate
// run by run, so a change in the machine's load touches both alike.
export async function measureContactPages({ mineContacts }, runs = 5) {
  const single = realWorldPage(2_000_000)
  const site = siteWithContactPages(2_000_000)
  const quiet = { log: console.log, info: console.info }
  console.log = console.info = () => {}
  const onePage = []
  const threePages = []
  const eachAlone = []
  let fetched
  let found
  for (let i = 0; i < runs; i++) {
    onePage.push(await timeOf(1, () => mineContacts({ website: site.start }, async () => single)))
    threePages.push(await timeOf(1, async () => {
      fetched = []
      found = { website: site.start }
      await mineContacts(found, async (url) => {
        fetched.push(url)
        return site.pages[url]
      })
    }))
    // The same three pages, each mined as a site of its own page only.
    let alone = 0
    for (const [url, text] of Object.entries(site.pages)) {
      alone += await timeOf(1, () => mineContacts({ website: url }, async (asked) => (asked === url ? text : '')))
    }
    eachAlone.push(alone)
  }
  Object.assign(console, quiet)
  const onePageMs = median(onePage)
  const threePagesMs = median(threePages)
  const eachAloneMs = median(eachAlone)
  return { onePageMs, threePagesMs, eachAloneMs, ratio: threePagesMs / onePageMs, fetched, email: found.email }
}

export function formatContactPages(engine, r) {
  return `Contact pages (${engine}), median of runs: start page without e-mail + 2 contact pages ${r.threePagesMs.toFixed(0)} ms` +
    ` vs one start page ${r.onePageMs.toFixed(0)} ms: ratio ${r.ratio.toFixed(2)} (target <= 3);` +
    ` the three pages mined one by one ${r.eachAloneMs.toFixed(0)} ms (${(r.threePagesMs / r.eachAloneMs).toFixed(2)} of it);` +
    ` fetched ${r.fetched.length} pages, e-mail ${JSON.stringify(r.email)}`
}

export function formatResults(engine, results) {
  const ms = (value) => value.toFixed(value < 10 ? 2 : 0)
  const lines = [`Contact mining (${engine}), median of runs:`]
  for (const r of results) {
    lines.push(
      `  ${r.page} (${(r.chars / 1e6).toFixed(1)} MB): mining ${ms(r.miningMs)} ms = ${Math.round(r.ratio)} x indexOf floor (${ms(r.floorMs)} ms);` +
        ` e-mail scan ${ms(r.emailScanMs)} ms, parse ${ms(r.parseMs)} ms, body text ${ms(r.bodyTextMs)} ms, link search ${ms(r.linkSearchMs)} ms, phone scan ${ms(r.phoneScanMs)} ms, messenger scans ${ms(r.messengerScanMs)} ms;` +
        ` found ${r.found.email} e-mail, ${r.found.tel} phone, ${r.found.telegram} telegram`,
    )
  }
  return lines.join('\n')
}
