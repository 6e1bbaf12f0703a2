import { afterEach, describe, expect, test, vi } from 'vitest'
import { mineContacts } from '../../web/app/lib/mining.js'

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
      name: 'body text includes scripts and styles, without separators between elements',
      record: { tel: [] },
      response: page('<b>555</b><i>1234</i><script>var support = "0161 496 0000"</script>'),
      added: { tel: ['5551234', '0161 496 0000'] },
    },
    {
      name: 'messenger links: a further path segment shortens the name by one, repeats once, existing first',
      record: { telegram: ['https://t.me/yandex_given'], whatsapp: ['https://wa.me/447946000000'] },
      response: page(
        '<a href="https://t.me/shopchannel/12">tg</a><a href="https://t.me/abcde/1">short</a>' +
          '<a href="https://t.me/shopchannel/12">again</a><a href="https://t.me/yandex_given">same</a>' +
          '<a href="https://t.me/abcdef">six</a><a href="https://wa.me/447946000000">wa</a>' +
          '<a href="https://wa.me/447946000001?text=hi">wa</a><a href="https://viber.click/447946000002">viber</a>' +
          '<a href="http://t.me/notsecure">plain http</a><a href="https://t.me/' + 'n'.repeat(40) + '">long</a>',
      ),
      added: {
        telegram: [
          'https://t.me/yandex_given',
          'https://t.me/shopchanne',
          'https://t.me/abcdef',
          'https://t.me/' + 'n'.repeat(32),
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
