// Picks the pages of a web site worth reading for contacts when its start
// page gives no e-mail address: links of the same site whose text or path
// names a contact, imprint or about page, in the languages of the sources'
// regions. Contact pages come first, then imprints, then about pages, each
// in document order.

// The page kinds, in the order their pages are read.
const KINDS = ['contact', 'imprint', 'about']

// Lower-case phrases by language, matched anywhere in a link's text or
// decoded path; a phrase that another holds (as "kontakt" holds in
// "kontakty") needs no entry of its own, nor does a hyphenated form. Paths
// are often written in Latin letters, so transliterations stand beside the
// words.
export const PAGE_PHRASES = {
  en: { contact: ['contact', 'get in touch', 'inquiry', 'enquiry', 'reach us'], imprint: ['imprint', 'legal notice'], about: ['about'] },
  ru: { contact: ['контакт', 'связаться с нами', 'связь', 'kontakty', 'svyaz'], imprint: ['реквизиты', 'rekvizity'], about: ['о нас', 'о компании', 'o-nas', 'o-kompanii'] },
  uk: { contact: ['контакт', "зв'яжіться з нами", "зв'язатися з нами", "зв'язок"], imprint: ['реквізити'], about: ['про нас', 'про компанію', 'pro-nas'] },
  be: { contact: ['кантакт', 'сувязь'], imprint: [], about: ['пра нас'] },
  tr: { contact: ['iletişim', 'iletisim', 'bize ulaşın', 'bize ulasin'], imprint: ['künye', 'kunye'], about: ['hakkımızda', 'hakkimizda'] },
  ar: { contact: ['اتصل بنا', 'تواصل معنا', 'اتصال'], imprint: [], about: ['من نحن', 'عن الشركة'] },
  fa: { contact: ['تماس با ما', 'ارتباط با ما'], imprint: [], about: ['درباره ما'] },
  de: { contact: ['kontakt', 'anfrage'], imprint: ['impressum'], about: ['über uns', 'ueber-uns', 'uber-uns'] },
  fr: { contact: ['contact', 'nous joindre'], imprint: ['mentions légales', 'mentions-legales'], about: ['à propos', 'a-propos', 'qui sommes-nous'] },
  es: { contact: ['contacto', 'contáctenos', 'contáctanos'], imprint: ['aviso legal'], about: ['sobre nosotros', 'quiénes somos', 'quienes-somos'] },
  pt: { contact: ['contato', 'contacto', 'fale conosco', 'fale connosco'], imprint: [], about: ['sobre nós', 'sobre-nos', 'quem somos'] },
  it: { contact: ['contatti', 'contattaci'], imprint: ['note legali'], about: ['chi siamo'] },
  pl: { contact: ['kontakt', 'skontaktuj się'], imprint: [], about: ['o nas', 'o firmie'] },
  nl: { contact: ['contact', 'neem contact op'], imprint: ['colofon'], about: ['over ons'] },
  ja: { contact: ['お問い合わせ', 'お問合せ', 'お問い合せ', '問い合わせ', '問合せ', 'toiawase'], imprint: ['特定商取引', 'tokushoho'], about: ['会社概要', '会社案内', '企業情報'] },
  ko: { contact: ['연락처', '문의', '오시는 길'], imprint: [], about: ['회사소개', '회사 소개'] },
  zh: { contact: ['联系', '聯絡', '聯繫', '联络'], imprint: [], about: ['关于我们', '關於我們', '公司简介', '公司簡介'] },
  th: { contact: ['ติดต่อ'], imprint: [], about: ['เกี่ยวกับเรา'] },
  vi: { contact: ['liên hệ', 'lien-he'], imprint: [], about: ['giới thiệu', 'về chúng tôi', 'gioi-thieu'] },
  id: { contact: ['hubungi kami', 'kontak'], imprint: [], about: ['tentang kami'] },
  kk: { contact: ['байланыс'], imprint: [], about: ['біз туралы'] },
  uz: { contact: ['aloqa', 'алоқа', "biz bilan bog'laning", 'биз билан боғланиш'], imprint: [], about: ['biz haqimizda', 'биз ҳақимизда'] },
}
const PAGE_WORDS = KINDS.map((kind) => Object.values(PAGE_PHRASES).flatMap((phrases) => phrases[kind]))
// Each kind's words as one pattern, matched without regard to case; between
// words any run of spaces (a zero-width non-joiner in Persian) or a hyphen;
// any apostrophe for an apostrophe; "i" also matches the Turkish dotted "İ"
// and "ı" the capital "I", which case folding leaves apart.
const PAGE_PATTERNS = PAGE_WORDS.map((words) => new RegExp(words.map(wordPattern).join('|'), 'iu'))
const ANY_PAGE = new RegExp(PAGE_PATTERNS.map((pattern) => pattern.source).join('|'), 'iu')
// Enough of a link's text to read its label, however much the link wraps.
const LABEL_LENGTH = 200

function wordPattern(word) {
  return word
    .replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
    .replaceAll(' ', '[\\s\\u200c-]+')
    .replaceAll("'", "['’ʼ‘ʻ`]")
    .replaceAll('i', '[iİ]')
    .replaceAll('ı', '[ıI]')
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
function pageKind(text, path) {
  const label = text.normalize('NFC')
  const decoded = decodedPath(path).normalize('NFC')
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
