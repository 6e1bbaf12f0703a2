// Picks the pages of a web site worth reading for contacts when its start
// page gives no e-mail address: links of the same site whose text or path
// names a contact, imprint or about page, in the languages of the sources'
// regions. Contact pages come first, then imprints, then about pages, each
// in document order.

// Lower-case words, matched anywhere in a link's text or decoded path.
const PAGE_WORDS = [
  // contact pages
  [
    'contact', 'kontakt', 'контакт', 'кантакт', 'связь', 'байланыс', 'алоқа', 'aloqa', 'iletişim', 'iletisim',
    '연락처', '문의', 'お問い合わせ', 'お問合せ', 'お問い合せ', '問い合わせ', '問合せ', 'toiawase', 'inquiry', 'enquiry',
    '联系', '聯絡', '聯繫', '联络',
  ],
  // imprints and legal notices, which name the company's address and contacts
  ['impressum', 'imprint', 'legal notice', 'künye', 'kunye', 'реквизиты', 'rekvizity', '特定商取引', 'tokushoho'],
  // about pages
  [
    'about', 'о нас', 'о компании', 'o-nas', 'o-kompanii', 'про нас', 'пра нас', 'біз туралы', 'hakkımızda',
    'hakkimizda', 'über uns', 'ueber-uns', 'uber-uns', '회사소개', '회사 소개', '会社概要', '会社案内', '企業情報',
    '关于我们', '關於我們', '公司简介', '公司簡介',
  ],
]
// Each kind's words as one pattern, matched without regard to case, spaces
// of any kind between words; "i" also matches the Turkish dotted "İ".
const PAGE_PATTERNS = PAGE_WORDS.map((words) => new RegExp(words.map(wordPattern).join('|'), 'iu'))
const ANY_PAGE = new RegExp(PAGE_PATTERNS.map((pattern) => pattern.source).join('|'), 'iu')
// Enough of a link's text to read its label, however much the link wraps.
const LABEL_LENGTH = 200

function wordPattern(word) {
  return word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replaceAll(' ', '\\s+').replaceAll('i', '[iİ]')
}

const siteHost = (url) => url.hostname.replace(/^www\./, '')

// Up to `limit` addresses on the same host as `pageUrl` (a leading "www."
// ignored), never `pageUrl` itself, each at most once.
export function contactPageLinks(doc, pageUrl, limit) {
  let base
  try {
    base = new URL(pageUrl)
  } catch {
    return []
  }
  const taken = new Set([withoutFragment(base)])
  const byKind = PAGE_WORDS.map(() => [])
  // The words are looked for first: resolving every address of a page with
  // thousands of links is slow.
  for (const link of doc.querySelectorAll('a[href]')) {
    const href = link.getAttribute('href')
    const kind = pageKind(link.textContent.slice(0, LABEL_LENGTH), pathOf(href))
    if (kind === -1) continue
    const url = sameSiteUrl(href, base)
    if (!url || taken.has(url.href)) continue
    taken.add(url.href)
    byKind[kind].push(url.href)
  }
  return byKind.flat().slice(0, limit)
}

function sameSiteUrl(href, base) {
  let url
  try {
    url = new URL(href.trim(), base)
  } catch {
    return null
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || siteHost(url) !== siteHost(base)) return null
  url.hash = ''
  return url
}

// The path of a link as written: without scheme, host, query or fragment.
function pathOf(href) {
  return href.trim().replace(/^(?:[a-z][a-z0-9+.-]*:)?\/\/[^/?#]*/i, '').replace(/[?#].*$/s, '')
}

function withoutFragment(url) {
  const copy = new URL(url)
  copy.hash = ''
  return copy.href
}

// Most links name no such page; one pattern turns them away.
function pageKind(label, path) {
  const decoded = decodedPath(path)
  if (!ANY_PAGE.test(label) && !ANY_PAGE.test(decoded)) return -1
  return PAGE_PATTERNS.findIndex((pattern) => pattern.test(label) || pattern.test(decoded))
}

function decodedPath(path) {
  if (!path.includes('%')) return path
  try {
    return decodeURIComponent(path)
  } catch {
    return path
  }
}
