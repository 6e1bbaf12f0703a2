import { describe, expect, test } from 'vitest'
import { PAGE_PHRASES, contactPageLinks } from '../../web/app/lib/contact-pages.js'

const SITE = 'https://shop.example/'
const links = (html) => contactPageLinks(new DOMParser().parseFromString(html, 'text/html'), SITE, 10)
const escaped = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`)

// Every phrase of the table with its language and page kind.
const phrases = Object.entries(PAGE_PHRASES).flatMap(([language, kinds]) =>
  Object.entries(kinds).flatMap(([kind, list]) => list.map((phrase) => [language, kind, phrase])),
)

// A page with one link of each kind in plain English around the link under
// test: where that link comes out shows which kind it was taken for.
function pageAround(link) {
  return `<a href="/about">About</a><a href="/impressum">Impressum</a>${link}<a href="/contact">Contact</a><a href="/shop">Shop</a>`
}
function expectedAround(kind, url) {
  const byKind = { contact: [url, `${SITE}contact`], imprint: [`${SITE}impressum`, url], about: [`${SITE}about`, url] }
  return [...byKind.contact.filter((u) => kind === 'contact' || u !== url), ...byKind.imprint.filter((u) => kind === 'imprint' || u !== url), ...byKind.about.filter((u) => kind === 'about' || u !== url)]
}

describe('contact-page phrases', () => {
  test('cover the languages of the sources and the main export markets', () => {
    const languages = ['en', 'ru', 'uk', 'tr', 'ar', 'fa', 'de', 'fr', 'es', 'pt', 'it', 'pl', 'nl', 'ja', 'ko', 'zh', 'th', 'vi', 'id', 'kk', 'uz']
    expect(languages.filter((language) => !(PAGE_PHRASES[language]?.contact.length > 0))).toEqual([])
  })

  test.each(phrases)('%s %s "%s" finds its link by its text, in any case', (language, kind, phrase) => {
    for (const text of [phrase, phrase.toLocaleUpperCase(language), `${phrase[0].toLocaleUpperCase(language)}${phrase.slice(1)} »`]) {
      const url = `${SITE}page`
      expect(links(pageAround(`<a href="/page">${escaped(text)}</a>`))).toEqual(expectedAround(kind, url))
    }
  })

  test.each(phrases)('%s %s "%s" finds its link by its percent-encoded path', (language, kind, phrase) => {
    const path = `/${encodeURIComponent(phrase)}/`
    expect(links(pageAround(`<a href="${path}">→</a>`))).toEqual(expectedAround(kind, new URL(path, SITE).href))
  })

  test.each([
    ['Russian, as sites write it', 'Связаться с нами'],
    ['Turkish, as sites write it', 'Bize Ulaşın'],
    ['Turkish capitals with dotted and dotless I', 'BİZE ULAŞIN · İLETİŞİM · HAKKIMIZDA'],
    ['Ukrainian with a typographic apostrophe', 'Зв’яжіться з нами'],
    ['Uzbek with a turned comma', 'Biz bilan bogʻlaning'],
    ['Persian with a zero-width non-joiner', 'تماس\u200cبا\u200cما'],
    ['Vietnamese written decomposed', 'Liên hệ'.normalize('NFD')],
    ['words on two lines', 'Get in\n   touch'],
    ['words joined by a hyphen', 'Neem-contact-op'],
  ])('%s: %s', (_, text) => {
    expect(links(`<a href="/">Home</a><a href="/x">${escaped(text)}</a>`)).toEqual([`${SITE}x`])
  })

  test('links that name no such page are left', () => {
    expect(links('<a href="/products">Products</a><a href="/blog/contractors">Our contractors</a><a href="/cart">購物車</a>')).toEqual([])
  })
})
