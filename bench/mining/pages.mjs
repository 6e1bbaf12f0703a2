// Deterministic pages for the mining benchmark: a web site's start page as
// shops and agencies build them, and a hostile page made of the runs that
// make backtracking patterns slow.
import { seededRandom } from '../../tests/fixtures/seeded-random.mjs'

const WORDS = 'the of and to in is for on with our we your you that this are from by at as be have more about service team contact shop order delivery price quality garden kitchen office'.split(' ')
const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'

function generator(seed) {
  const next = seededRandom(seed)
  const int = (n) => Math.floor(next() * n)
  const word = () => WORDS[int(WORDS.length)]
  const words = (n) => Array.from({ length: n }, word).join(' ')
  const ident = () => `${word()}${word().toUpperCase()}${int(100)}`
  const phone = () => `+44 20 7946 ${String(int(10000)).padStart(4, '0')}`
  const base64 = (n) => Array.from({ length: n }, () => BASE64[int(64)]).join('')

  const minifiedScript = (withEmail) =>
    `function ${ident()}(a,b){var c=a.${ident()}||{};return c["${word()}"]=b,"${words(3)}"+c.${ident()}(${int(1e6)})}` +
    `window.${ident()}=${JSON.stringify({ id: int(1e9), name: words(4), email: withEmail && int(50) === 0 ? 'orders@shop.example' : undefined })};`

  const styles = () =>
    `.${ident()}{margin:${int(40)}px;color:#${int(0xffffff).toString(16)}}` +
    `@media (max-width:${600 + int(600)}px){.${ident()}{display:none}}` +
    `.${ident()}{background:url(/img/${word()}@2x.png) no-repeat}`

  const card = () =>
    `<div class="card"><img src="/img/${word()}.jpg" srcset="/img/${word()}@2x.jpg 2x,/img/${word()}@3x.webp 3x" alt="${words(3)}">` +
    `<h3>${words(4)}</h3><p>${words(40)}</p><span class="price">£${int(500)}.${int(100)}</span>` +
    `<a href="/product/${int(1e5)}">${words(2)}</a></div>`

  const contacts = (withEmail) =>
    `<footer><p>Call us on ${phone()} or <a href="tel:${phone()}">${phone()}</a>, fax ${phone()}.</p>` +
    (withEmail ? `<p><a href="mailto:info@shop.example">info@shop.example</a> · sales@shop.example · jobs@shop.example</p>` : '') +
    `<a href="https://t.me/shop_example">Telegram</a> <a href="https://wa.me/447946000000">WhatsApp</a>` +
    `<a href="https://viber.click/447946000000">Viber</a> <a href="https://t.me/shop_example/15">news</a></footer>`

  return { int, words, minifiedScript, styles, card, contacts, base64 }
}

function repeatTo(size, part) {
  const parts = []
  let length = 0
  while (length < size) {
    const text = part()
    parts.push(text)
    length += text.length
  }
  return parts.join('')
}

// About `size` characters shaped like a shop's start page: inline minified
// scripts and styles, a data-URI image, JSON-LD, cards with @2x pictures, a
// contact footer. Without `withEmail` no e-mail address appears anywhere;
// `navLinks` is markup added to the navigation.
export function realWorldPage(size = 2_000_000, { withEmail = true, navLinks = '', seed = 1 } = {}) {
  const g = generator(seed)
  const store = { '@context': 'https://schema.org', '@type': 'Store', telephone: '+44 20 7946 0000' }
  if (withEmail) store.email = 'info@shop.example'
  const head =
    `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${g.words(4)}</title>` +
    `<style>${repeatTo(size * 0.1, g.styles)}</style>` +
    `<script>${repeatTo(size * 0.25, () => g.minifiedScript(withEmail))}</script>` +
    `<script type="application/ld+json">${JSON.stringify(store)}</script></head>`
  const hero = `<img alt="" src="data:image/png;base64,${g.base64(size * 0.05)}">`
  const body = `<body><nav>${navLinks}${repeatTo(20_000, () => `<a href="/${g.words(1)}">${g.words(2)}</a>`)}</nav>${hero}`
  const cards = repeatTo(size - head.length - body.length - 2_000, g.card)
  return `${head}${body}<main>${cards}</main>${g.contacts(withEmail)}</body></html>`
}

// A site whose start page gives no e-mail address and links to two contact
// pages, the first without an address, the second with one; all three pages
// of the same size and shape, so mining reads all three. The two links come
// first in the navigation, ahead of the random links that name a contact.
export function siteWithContactPages(size = 2_000_000) {
  const origin = 'https://shop.example'
  return {
    start: `${origin}/`,
    pages: {
      [`${origin}/`]: realWorldPage(size, { withEmail: false, navLinks: '<a href="/contact">Contact</a><a href="/kontakt">Kontakt</a>' }),
      [`${origin}/contact`]: realWorldPage(size, { withEmail: false, seed: 3 }),
      [`${origin}/kontakt`]: realWorldPage(size, { seed: 4 }),
    },
  }
}

// About `size` characters of runs that cost a backtracking search quadratic
// time: a 1 MB run of letters, address characters around "@" signs without a
// top-level domain, long digit and white-space runs; the rest a real page.
export function adversarialPage(size = 5_000_000) {
  const MB = 1_000_000
  const g = generator(2)
  const hostile =
    `<script>var blob="${'a'.repeat(MB)}";var dots="${'a.'.repeat(MB / 4)}";</script>` +
    `<p>${'x.'.repeat(MB / 8)}@${'y-'.repeat(MB / 8)}</p>` +
    `<p>${'a@'.repeat(MB / 8)}</p>` +
    `<p>${'123 12 '.repeat(MB / 14)}</p><p>${'9'.repeat(MB / 4)}</p><p>${' '.repeat(MB / 4)}</p>` +
    `<p>${'https://t.me/'.repeat(MB / 26)}</p>`
  const filler = realWorldPage(size - hostile.length)
  return filler.replace('<main>', `<main>${hostile}`)
}
