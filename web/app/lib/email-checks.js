// The e-mail domain check on the page: the host looks up the domain of each
// address of a row as the row is appended (MX, then an address), and reports
// results by event as they come. The page keeps them per domain for the
// table's marker and the export's "邮箱检查" column. Nothing waits for a
// look-up: rows are appended and exported whatever their checks' state.
import { reactive } from 'vue'
import { invoke, listen } from './host.js'

// The results as the export column and the marker's hover text show them.
export const CHECK_TEXTS = {
  deliverable: '域名可收信',
  'no-mail-server': '无邮件服务器',
  'does-not-exist': '域名不存在',
  'not-checked': '未检查',
}
const CHECKING_TEXT = '检查中'
export const RESULTS_EVENT = 'email-domain-checks'
// A hover text lists at most this many addresses; a mined list can hold hundreds.
export const HOVER_ADDRESSES = 20

// The addresses of a row's comma-joined e-mail text.
export function addressesOf(emailText) {
  if (emailText === undefined || emailText === null) return []
  return String(emailText).split(',').map((address) => address.trim()).filter((address) => address !== '')
}

// What follows an address's last "@", in lower case: the key both sides use.
export function domainOf(address) {
  return address.slice(address.lastIndexOf('@') + 1).trim().toLowerCase()
}

// host: { invoke, listen } as in host.js.
export function createEmailChecks(host = { invoke, listen }) {
  const results = reactive(new Map()) // domain -> result key, as the host sends them
  const asked = new Set()
  let waiting = []
  let listening = null

  // The bridge hands each event over as { event, id, payload }.
  function received({ payload }) {
    for (const [domain, result] of payload.results) results.set(domain, result)
  }

  // The domains of one turn's rows go to the host in one call.
  function send() {
    const domains = waiting
    waiting = []
    listening ??= Promise.resolve(host.listen(RESULTS_EVENT, received))
    listening
      .then(() => host.invoke('check_email_domains', { domains }))
      .catch((error) => console.info('邮箱域名检查未能开始:', error))
  }

  // Asks for the checks of the row's addresses whose domains are new.
  function checkRow(row) {
    const fresh = addressesOf(row.email).map(domainOf).filter((domain) => !asked.has(domain) && asked.add(domain))
    if (fresh.length === 0) return
    if (waiting.length === 0) queueMicrotask(send)
    waiting.push(...fresh)
  }

  // The result key of an address, or undefined while its look-up is under way.
  const resultOf = (address) => results.get(domainOf(address))

  return {
    checkRow,
    resultOf,
    // The "邮箱检查" column: one text per address, in their order.
    columnText: (emailText) =>
      addressesOf(emailText).map((address) => CHECK_TEXTS[resultOf(address) ?? 'not-checked']).join(','),
    // One line per address: "sales@shop.example：域名可收信".
    hoverText(emailText) {
      const addresses = addressesOf(emailText)
      const lines = addresses
        .slice(0, HOVER_ADDRESSES)
        .map((address) => `${address}：${CHECK_TEXTS[resultOf(address)] ?? CHECKING_TEXT}`)
      if (addresses.length > HOVER_ADDRESSES) lines.push(`…（共 ${addresses.length} 个地址）`)
      return lines.join('\n')
    },
  }
}

// How a cell's marker looks: every domain takes mail, none does, some do
// not, or results still missing (or not checked) and none bad.
export function markerKind(resultKeys) {
  const bad = resultKeys.filter((key) => key === 'no-mail-server' || key === 'does-not-exist').length
  if (bad === resultKeys.length) return 'bad'
  if (bad > 0) return 'mixed'
  return resultKeys.every((key) => key === 'deliverable') ? 'good' : 'unknown'
}

// The page's one set of checks, shared by the table and the export.
export const emailChecks = createEmailChecks()
