import { afterEach, describe, expect, test, vi } from 'vitest'
import { createMiner, mineContacts } from '../../web/app/lib/mining.js'

const SITE = 'https://shop.example/'
const page = (body) => `<!DOCTYPE html><html><head><title>Shop</title></head><body>${body}</body></html>`
const address41 = `${'a'.repeat(29)}@example.com` // 41 characters

// Mines `record` against a site that answers `response` (a text, or an Error
// to reject with). Returns the console lines written, each as an array of
// its arguments.
async function mine(record, response) {
  const logs = []
  for (const level of ['log', 'info']) {
    vi.spyOn(console, level).mockImplementation((...args) => logs.push([level, ...args]))
  }
  const fetchText = vi.fn(async () => {
    if (response instanceof Error) throw response
    return response
  })
  await mineContacts(record, fetchText)
  expect(fetchText).toHaveBeenCalledExactlyOnceWith(record.website)
  return logs
}

afterEach(() => vi.restoreAllMocks())

describe('mined contacts', () => {
  const cases = [
    {
      name: 'addresses in the order of first appearance, each once',
      response: page('<p>info@shop.example</p><a href="mailto:sales@shop.example">info@shop.example</a>'),
      added: { email: ['info@shop.example', 'sales@shop.example'] },
    },
    {
      name: 'an address longer than 40 characters is dropped',
      response: page(`<p>${address41} or ok@shop.example</p>`),
      added: { email: ['ok@shop.example'] },
    },
    {
      name: 'a 41-character address as the only match gives an empty list',
      response: page(`<p>${address41}</p>`),
      added: { email: [] },
    },
    {
      name: 'picture, style, script and font names are not addresses',
      response: page(
        '<img src="/img/logo@2x.png"><img srcset="a@3x.JPEG 3x, b@1x.webp"><link href="x@1.css">' +
          '<script src="m@2.min.js"></script><style>@font-face{src:url(f@x.woff2)}</style>',
      ),
      added: {},
    },
    {
      name: 'a long top-level domain is kept whole',
      response: page('<img src="logo@2x.png">john@company.travel, jane@studio.photography'),
      added: { email: ['john@company.travel', 'jane@studio.photography'] },
    },
    {
      name: 'telephone links: tel: as written, then callto:, TEL: ignored',
      record: { tel: ['+44 20 0000 0001'] },
      response: page(
        '<a href="callto:+44 20 7946 0002">Skype</a><a href="TEL:+44 20 7946 0003">x</a>' +
          '<a href="tel:+44 20 7946 0001">Call</a><a href="tel:%2B44%2020">Call</a><a href="Tel:1">x</a>',
      ),
      added: { tel: ['+44 20 0000 0001', '+44 20 7946 0001', '%2B44%2020', '+44 20 7946 0002'] },
    },
    {
      name: 'a number in a telephone link and in the body text is kept once',
      record: { tel: [] },
      response: page('<a href="tel:020 7946 0958">020 7946 0958</a><p>Fax: +44 20 7946 0959</p>'),
      added: { tel: ['020 7946 0958', '+44 20 7946 0959'] },
    },
    {
      name: 'one number in two forms is kept once, in the form seen first',
      record: { tel: ['+442079460999'] },
      response: page('<a href="tel:+44 20 7946 0999">call</a><p>+44 20 7946 0999 or +44 20 7946 0998</p>'),
      added: { tel: ['+442079460999', '+44 20 7946 0998'] },
    },
    {
      name: 'a national form is one number with the international form in the source\'s region',
      record: { source: 'Yell黄页', tel: ['020 7946 0018'] },
      response: page('<p>Call +44 20 7946 0018</p><a href="tel:02079460018">x</a>'),
      added: {},
    },
    {
      name: 'numbers that do not read are told apart by their digits',
      record: { tel: ['555-1234'] },
      response: page('<p>555 1234, 555.1234 and 555-1235</p>'),
      added: { tel: ['555-1234', '555-1235'] },
    },
    {
      name: 'body text includes scripts and styles, without separators between elements',
      record: { tel: [] },
      response: page('<b>555</b><i>1234</i><script>var support = "0161 496 0000"</script>'),
      added: { tel: ['5551234', '0161 496 0000'] },
    },
    {
      name: 'messenger links: the whole name whatever follows it, repeats once, existing first',
      record: { telegram: ['https://t.me/yandex_given'], whatsapp: ['https://wa.me/447946000000'] },
      response: page(
        '<a href="https://t.me/shopchannel/12">tg</a><a href="https://t.me/abcde/1">short</a>' +
          '<a href="https://t.me/shopchannel/12">again</a><a href="https://t.me/yandex_given">same</a>' +
          '<a href="https://t.me/abcdef">six</a><a href="https://wa.me/447946000000">wa</a>' +
          '<a href="https://wa.me/447946000001?text=hi">wa</a><a href="https://viber.click/447946000002">viber</a>' +
          '<a href="http://t.me/notsecure">plain http</a><a href="https://t.me/' + 'n'.repeat(40) + '">too long</a>' +
          '<a href="https://t.me/smithjones_law/">slash</a><a href="https://t.me/smithjones_law">again</a>',
      ),
      added: {
        telegram: [
          'https://t.me/yandex_given',
          'https://t.me/shopchannel',
          'https://t.me/abcde',
          'https://t.me/abcdef',
          'https://t.me/smithjones_law',
        ],
        whatsapp: ['https://wa.me/447946000000', 'https://wa.me/447946000001'],
        viber: ['https://viber.click/447946000002'],
      },
    },
    {
      name: 'a JSON response yields only e-mail addresses',
      record: { tel: ['1'] },
      response: JSON.stringify({ mail: 'hi@shop.example', html: '<a href="tel:555">x</a> 020 7946 0958', tg: 'https://t.me/shopchannel' }),
      added: { email: ['hi@shop.example'] },
    },
    {
      name: 'markup inside a text that does not start with "<" is not parsed',
      record: { tel: ['1'] },
      response: 'ok <a href="tel:555">020 7946 0958</a>',
      added: {},
    },
    {
      name: 'leading white space before the markup is allowed',
      record: { tel: [] },
      response: ' \n\t<p><a href="tel:555">x</a></p>',
      added: { tel: ['555'] },
    },
    {
      name: 'addresses hidden by the protection service, in both forms',
      response: page(
        '<span class="__cf_email__" data-cfemail="422b2c242d02312a2d326c273a232f322e27">[email&#160;protected]</span>' +
          '<a href="/cdn-cgi/l/email-protection#a7d4c6cbc2d4e7d4cfc8d789c2dfc6cad7cbc2">Sales</a>',
      ),
      added: { email: ['info@shop.example', 'sales@shop.example'] },
    },
    {
      name: 'malformed or odd-length protection hex yields nothing',
      response: page(
        '<span data-cfemail="422b2c242d02312a2d326c273a232f322e2">x</span><span data-cfemail="42zz2c24">x</span>' +
          '<a href="/cdn-cgi/l/email-protection#42">x</a><a href="/cdn-cgi/l/email-protection#">x</a>',
      ),
      added: {},
    },
    {
      name: 'character references decoded in text and mailto: targets',
      response: page('<p>&#105;nfo@shop.example</p><a href="mailto:sales&#64;shop.example">x</a><p>hr&commat;shop&period;example</p>'),
      added: { email: ['info@shop.example', 'sales@shop.example', 'hr@shop.example'] },
    },
    {
      name: 'percent-encoding decoded in mailto: targets',
      response: page('<a href="mailto:%20care@shop.example">care</a><a href="MAILTO:john%2Borders%40shop.example?subject=Hi%20there">x</a>'),
      added: { email: ['care@shop.example', 'john+orders@shop.example'] },
    },
    {
      name: 'an address is never reported cut short',
      response: page('<p>müller@firma.de, josé@empresa.es</p><p>お問い合わせはinfo@example.jpまで</p><p>john+orders@shop.example</p>'),
      added: { email: ['info@example.jp', 'john+orders@shop.example'] },
    },
    {
      name: 'file names of pictures, fonts, scripts and videos are not addresses',
      response: page(
        '<img src="hero@2x.avif"><link href="icons@2x.ttf"><style>src:url(f@1.otf),url(f@1.eot)</style>' +
          '<img src="scan@2x.tiff"><img src="photo@2x.heic"><script src="app@1.4.mjs"></script><video src="clip@2x.mp4">' +
          '<p>studio@design.ai, biuro@firma.pl</p>',
      ),
      added: { email: ['studio@design.ai', 'biuro@firma.pl'] },
    },
    {
      name: 'an HTTP error page is mined like any other',
      response: page('<h1>404 Not Found</h1><address>webmaster@shop.example</address>'),
      added: { email: ['webmaster@shop.example'] },
    },
  ]

  test.each(cases)('$name', async ({ record = {}, response, added }) => {
    const mined = { id: 7, name: 'Shop', website: SITE, ...structuredClone(record) }
    await mine(mined, response)
    expect(mined).toEqual({ id: 7, name: 'Shop', website: SITE, ...record, ...added })
  })
})

describe('record left unchanged', () => {
  test.each([
    { name: 'an empty response', response: '' },
    { name: 'a failing fetch', response: new Error('请求失败: connection refused') },
  ])('$name', async ({ response }) => {
    const record = { id: 1, website: SITE, tel: ['+1 555 0100'], telegram: ['https://t.me/given_one'] }
    const before = structuredClone(record)
    const logs = await mine(record, response)
    expect(record).toEqual(before)
    if (response instanceof Error) expect(logs).toEqual([['info', expect.any(String), SITE, response]])
    else expect(logs).toEqual([])
  })
})

describe('console lines', () => {
  test('the matches found, all of them', async () => {
    const logs = await mine(
      { website: SITE, tel: [] },
      page(`<p>a@shop.example a@shop.example ${address41}</p><p>020 7946 0958</p>`),
    )
    expect(logs).toEqual([
      ['log', '找到的邮箱地址：', ['a@shop.example', 'a@shop.example', address41]],
      ['log', '找到的电话号码：', ['020 7946 0958']],
    ])
  })

  test('nothing found', async () => {
    const logs = await mine({ website: SITE, tel: [] }, page('<p>Welcome</p>'))
    expect(logs).toEqual([
      ['log', '未找到邮箱地址。'],
      ['log', '未找到电话号码。'],
    ])
  })

  test('an empty body writes no phone line', async () => {
    const logs = await mine({ website: SITE }, '<html><head><title>x</title></head></html>')
    expect(logs).toEqual([['log', '未找到邮箱地址。']])
  })
})

// Long runs of address characters without "@", digit runs and white-space
// runs make backtracking patterns quadratic; these pages would take minutes
// then. Speed is measured in bench/mining; here only the results count.
test('long runs of address characters and digits give the right matches', async () => {
  const run = 'a'.repeat(1_000_000)
  const response = page(
    `<script>var blob="${run}";</script>` + // letters, no "@"
      `<p>${'x.'.repeat(200_000)}@${'y-'.repeat(200_000)}</p>` + // "@" whose domain never gets a top-level domain
      `<p>${'1 '.repeat(200_000)}end</p><p>${'9'.repeat(18 * 20_000)}</p>` +
      `<p>${run}@shop.example</p><p>last@shop.example</p>`,
  )
  const record = { website: SITE, tel: [] }
  await mine(record, response)
  expect(record.email).toEqual(['last@shop.example'])
  // The digit run splits into matches of the longest form, 4+4+4+6 digits.
  expect(record.tel).toEqual(['9'.repeat(18)])
})

// A web site of several pages: `pages` maps an address to its text, or to an
// Error to reject with. Returns the fetches made, in order.
async function mineSite(record, pages) {
  for (const level of ['log', 'info']) vi.spyOn(console, level).mockImplementation(() => {})
  const fetched = []
  await mineContacts(record, async (url) => {
    fetched.push(url)
    const text = pages[url]
    if (text instanceof Error) throw text
    if (text === undefined) throw new Error('请求失败: 404')
    return text
  })
  return fetched
}

describe('contact pages of the same site', () => {
  const START = 'https://shop.example/'
  const contactPage = (more = '') => page(`<h1>Contact</h1><p>Write to hello@shop.example</p>${more}`)
  const cases = [
    {
      name: 'an English contact page is read when the start page has no e-mail',
      start: '<a href="/">Home</a><a href="/contact-us">Contact us</a>',
      pages: { 'https://shop.example/contact-us': contactPage() },
      fetched: ['https://shop.example/contact-us'],
      added: { email: ['hello@shop.example'] },
    },
    ...[
      ['Russian', '<a href="/kontakty/">Контакты</a>', 'https://shop.example/kontakty/'],
      ['Russian path only', '<a href="/%D0%BA%D0%BE%D0%BD%D1%82%D0%B0%D0%BA%D1%82%D1%8B">→</a>', 'https://shop.example/%D0%BA%D0%BE%D0%BD%D1%82%D0%B0%D0%BA%D1%82%D1%8B'],
      ['Kazakh', '<a href="/kz/b">Байланыс</a>', 'https://shop.example/kz/b'],
      ['Korean', '<a href="/board/qna">고객 문의</a>', 'https://shop.example/board/qna'],
      ['Japanese', '<a href="/form.html">お問い合わせ</a>', 'https://shop.example/form.html'],
      ['Chinese', '<a href="lianxi.html">联系我们</a>', 'https://shop.example/lianxi.html'],
      ['Turkish', '<a href="/sayfa/7">İLETİŞİM</a>', 'https://shop.example/sayfa/7'],
      ['German imprint', '<a href="/impressum">Impressum</a>', 'https://shop.example/impressum'],
    ].map(([language, link, url]) => ({
      name: `a ${language} contact link`,
      start: link,
      pages: { [url]: contactPage() },
      fetched: [url],
      added: { email: ['hello@shop.example'] },
    })),
    {
      name: 'contact pages before imprints before about pages; reading stops at the first e-mail',
      start: '<a href="/about">About us</a><a href="/impressum">Impressum</a><a href="/contact">Contact</a>',
      pages: { 'https://shop.example/contact': contactPage(), 'https://shop.example/impressum': contactPage() },
      fetched: ['https://shop.example/contact'],
      added: { email: ['hello@shop.example'] },
    },
    {
      name: 'at most two more pages; a failed one counts',
      start: '<a href="/contact">Contact</a><a href="/contacts">Contacts</a><a href="/about">About</a>',
      pages: { 'https://shop.example/contact': new Error('请求失败: 重定向次数过多'), 'https://shop.example/contacts': page('<p>none</p>') },
      fetched: ['https://shop.example/contact', 'https://shop.example/contacts'],
      added: {},
    },
    {
      name: 'the start page itself, a repeated link and other hosts are never fetched',
      start:
        '<a href="/#contact">Contact</a><a href="https://other.example/contact">Contact</a><a href="mailto:x">Contact</a>' +
        '<a href="https://www.shop.example/contact#form">Contact</a><a href="/contact">Contact</a><a href="ftp://shop.example/contact">c</a>',
      pages: { 'https://www.shop.example/contact': contactPage() },
      fetched: ['https://www.shop.example/contact'],
      added: { email: ['hello@shop.example'] },
    },
    {
      name: 'a start page with an address reads no further',
      start: '<p>shop@shop.example</p><a href="/contact">Contact</a>',
      pages: {},
      fetched: [],
      added: { email: ['shop@shop.example'] },
    },
    {
      name: 'an address longer than 40 characters is no e-mail to stop at',
      start: `<p>${address41}</p><a href="/contact">Contact</a>`,
      pages: { 'https://shop.example/contact': contactPage() },
      fetched: ['https://shop.example/contact'],
      added: { email: ['hello@shop.example'] },
    },
    {
      name: 'a contact page is mined for every field',
      record: { tel: ['+44 20 7946 0000'] },
      start: '<a href="/contact">Contact</a>',
      pages: {
        'https://shop.example/contact': contactPage(
          '<a href="tel:+44 20 7946 0001">call</a><a href="https://t.me/shop_channel">tg</a>' +
            '<a href="https://www.facebook.com/shopexample">fb</a>',
        ),
      },
      fetched: ['https://shop.example/contact'],
      added: {
        email: ['hello@shop.example'],
        tel: ['+44 20 7946 0000', '+44 20 7946 0001'],
        telegram: ['https://t.me/shop_channel'],
        social: ['https://www.facebook.com/shopexample'],
      },
    },
    {
      name: 'a page of many contact links reads two',
      start: Array.from({ length: 2_000 }, (_, i) => `<a href="/contact/${i}">Contact ${i}</a>`).join(''),
      pages: {},
      fetched: ['https://shop.example/contact/0', 'https://shop.example/contact/1'],
      added: {},
    },
    {
      name: 'a start page that is no HTML has no links to follow',
      startText: '{"contact": "/contact"}',
      pages: {},
      fetched: [],
      added: {},
    },
  ]

  test.each(cases)('$name', async ({ record = {}, start, startText, pages, fetched, added }) => {
    const mined = { id: 1, website: START, ...structuredClone(record) }
    const done = await mineSite(mined, { [START]: startText ?? page(start), ...pages })
    expect(done).toEqual([START, ...fetched])
    expect(mined).toEqual({ id: 1, website: START, ...record, ...added })
  })
})

describe('social links', () => {
  test('the business pages are kept as written; share buttons, posts and the networks themselves are not', async () => {
    const links = [
      ['https://www.facebook.com/ShopExample/', true],
      ['//m.facebook.com/profile.php?id=100064', true],
      ['https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fshop.example', false],
      ['https://www.facebook.com/ShopExample/posts/pfbid02', false],
      ['https://www.facebook.com/facebook', false],
      ['https://instagram.com/shop.example', true],
      ['https://www.instagram.com/p/C1a2b3/', false],
      ['https://www.linkedin.com/company/shop-example', true],
      ['https://www.linkedin.com/shareArticle?mini=true&url=x', false],
      ['https://twitter.com/ShopExample', true],
      ['https://x.com/ShopExample/status/1790000000', false],
      ['https://twitter.com/intent/tweet?text=hi', false],
      ['https://vk.com/shop_example', true],
      ['https://vk.com/wall-12345_678', false],
      ['https://vk.com/share.php?url=x', false],
      ['https://www.youtube.com/@ShopExample', true],
      ['https://www.youtube.com/channel/UC1234567890', true],
      ['https://www.youtube.com/watch?v=dQw4w9WgXcQ', false],
      ['https://youtu.be/dQw4w9WgXcQ', false],
      ['https://www.tiktok.com/@shop.example', true],
      ['https://www.tiktok.com/@shop.example/video/7300000000', false],
      ['https://www.tiktok.com/@tiktok', false],
      ['https://facebook.com.evil.example/shop', false],
      ['/about', false],
    ]
    const record = { website: 'https://shop.example/', email: [] }
    await mineSite(record, {
      'https://shop.example/': page(`<p>info@shop.example</p>${links.map(([href]) => `<a href="${href}">x</a>`).join('')}`),
    })
    expect(record.social).toEqual(links.filter(([, kept]) => kept).map(([href]) => href))
  })
})

describe('fetches in flight', () => {
  test('across all records at most eight mining fetches run at once, and every record is mined', async () => {
    let inFlight = 0
    let most = 0
    const held = []
    const fetchText = vi.fn((url) => {
      inFlight++
      most = Math.max(most, inFlight)
      return new Promise((resolve) => held.push(() => { inFlight--; resolve(url.endsWith('/') ? page('<a href="/contact">Contact</a>') : '') }))
    })
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const mine = createMiner(fetchText)
    const records = Array.from({ length: 20 }, (_, i) => ({ id: i, website: `https://site${i}.example/` }))
    const mined = Promise.all(records.map(mine))
    while (held.length > 0 || fetchText.mock.calls.length < 40) {
      await new Promise((resolve) => setTimeout(resolve))
      held.splice(0, 3).forEach((release) => release())
    }
    await mined
    expect(most).toBe(8)
    expect(fetchText).toHaveBeenCalledTimes(40) // each start page and its contact page, once
  })
})
