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
// Enough of a link's text to read its label, however much the link wraps.
const LABEL_LENGTH = 200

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
  for (const link of doc.querySelectorAll('a[href]')) {
    const url = sameSiteUrl(link.getAttribute('href'), base)
    if (!url || taken.has(url.href)) continue
    const kind = pageKind(link.textContent.slice(0, LABEL_LENGTH), url.pathname)
    if (kind === -1) continue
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

function withoutFragment(url) {
  const copy = new URL(url)
  copy.hash = ''
  return copy.href
}

// Lower-casing "İ" leaves a combining dot behind ("İletişim"); it is dropped.
function pageKind(label, path) {
  const text = `${label.replace(/\s+/g, ' ')} ${decodedPath(path)}`.toLowerCase().replaceAll('\u0307', '')
  return PAGE_WORDS.findIndex((words) => words.some((word) => text.includes(word)))
}

function decodedPath(path) {
  try {
    return decodeURIComponent(path)
  } catch {
    return path
  }
}
