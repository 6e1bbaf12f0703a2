import { describe, expect, test } from 'vitest'
import { phoneReader } from '../../web/app/lib/phones.js'

const readPhones = await phoneReader()

// [what, record, phone as written, { number, kind } expected]
const cases = [
  ['NAVER: Seoul fixed line', { source: 'Naver地图', country: '韩国' }, '02-1234-5678', ['+82212345678', '固话']],
  ['NAVER: mobile', { source: 'Naver地图' }, '010-1234-5678', ['+821012345678', '手机']],
  ['NAVER: nationwide hotline', { source: 'Naver地图' }, '1588-1234', ['+8215881234', '统一号码']],
  ['Yahoo: full-width digits and dashes', { source: 'Yahoo日本地图', country: '日本' }, '０３－３４３３－５１１１', ['+81334335111', '固话']],
  ['Yahoo: toll-free', { source: 'Yahoo日本地图' }, '0120-123-456', ['+81120123456', '免费电话']],
  ['Yell: extension kept', { source: 'Yell黄页', country: '英国' }, '020 7946 0958 ext. 12', ['+442079460958 ext. 12', '固话']],
  ['Yell: mobile', { source: 'Yell黄页' }, '07911 123456', ['+447911123456', '手机']],
  ['Yell: the source wins over the country', { source: 'Yell黄页', country: 'Россия' }, '0800 123 4567', ['+448001234567', '免费电话']],
  ['Yandex: national prefix 8, country in Russian', { source: 'Yandex地图', country: 'Россия' }, '8 (916) 123-45-67', ['+79161234567', '手机']],
  ['Yandex: Kazakhstan shares +7', { source: 'Yandex地图', country: 'Казахстан' }, '8 (727) 250-12-34', ['+77272501234', '固话']],
  ['Yandex: Turkey', { source: 'Yandex地图', country: 'Türkiye' }, '0212 123 45 67', ['+902121234567', '固话']],
  ['Google: country from the end of the address', { source: '谷歌地图', address: '1 Main St, Springfield, IL 62701, United States' }, '(217) 555-0100', ['+12175550100', '固话或手机']],
  ['Google: address ending in a German name with a postal code before it', { source: '谷歌地图', address: 'Unter den Linden 1, 10117 Berlin, Deutschland' }, '030 12345678', ['+493012345678', '固话']],
  ['Google: address ending in "USA"', { source: '谷歌地图', address: '500 Market St, Wilmington, DE 19801, USA' }, '(302) 555-0143', ['+13025550143', '固话或手机']],
  ['Google: address ending in a Russian name', { source: '谷歌地图', address: 'ул. Тверская, 1, Москва, 125009, Россия' }, '8 (495) 123-45-67', ['+74951234567', '固话']],
  ['Google: address ending in a Korean name', { source: '谷歌地图', address: '서울특별시 중구 세종대로 110, 대한민국' }, '02-1234-5678', ['+82212345678', '固话']],
  ['Google: address ending in a Japanese name', { source: '谷歌地图', address: '東京都港区芝公園４丁目２−８、日本' }, '03-3433-5111', ['+81334335111', '固话']],
  ['Bing: country from the breadcrumb', { source: '必应地图', country: 'United Kingdom' }, '020 7946 0958', ['+442079460958', '固话']],
  ['an international number needs no region', { source: '谷歌地图', address: 'Somewhere' }, '+44 20 7946 0958', ['+442079460958', '固话']],
  // Texts that must stay as written.
  ['no region known: a national number is not guessed', { source: '谷歌地图', address: 'Somewhere' }, '020 7946 0958', ['020 7946 0958', '未识别']],
  // A state or province code is no country, whatever country has it as its code.
  ...[
    ['DE (Delaware, not Germany)', '500 Market St, Wilmington, DE 19801', '(302) 555-0143'],
    ['CO (Colorado, not Colombia)', '1600 Broadway, Denver, CO 80202', '(303) 555-0187'],
    ['IN (Indiana, not India)', '200 W Washington St, Indianapolis, IN 46204', '(317) 555-0110'],
    ['CA (California, not Canada)', '1 Market St, San Francisco, CA 94105', '(415) 555-0132'],
    ['PA (Pennsylvania, not Panama)', '1500 Market St, Philadelphia, PA 19102', '(215) 555-0123'],
    ['GA (Georgia, not Gabon)', '55 Trinity Ave SW, Atlanta, GA 30303', '(404) 555-0199'],
    ['ON (Ontario) alone', '100 Queen St W, Toronto, ON M5H 2N2', '(416) 555-0100'],
  ].map(([what, address, text]) => [`state code ${what}: stays as written`, { source: '谷歌地图', address }, text, [text, '未识别']]),
  ['a country code given as the country is no name either', { source: '必应地图', country: 'DE' }, '030 12345678', ['030 12345678', '未识别']],
  ['no address, no country', { source: '谷歌地图' }, '(217) 555-0100', ['(217) 555-0100', '未识别']],
  ['a number of a range never given out', { source: 'Yell黄页' }, '07700 900123', ['07700 900123', '未识别']],
  ['too short', { source: 'Yell黄页' }, '123', ['123', '未识别']],
  ['no number at all', { source: 'Naver地图' }, '문의 바랍니다', ['문의 바랍니다', '未识别']],
  ['empty text', { source: 'Naver地图' }, '', ['', '未识别']],
  ['a number delivered as a JSON number', { source: 'Yell黄页' }, 2079460958, ['+442079460958', '固话']],
]

describe('phone numbers in international form', () => {
  test.each(cases)('%s', (_, record, text, [number, kind]) => {
    const [read] = readPhones([text], record)
    expect({ number: read.number, kind: read.kind }).toEqual({ number, kind })
  })

  test('hostile input never throws', () => {
    const texts = [null, undefined, {}, [], 'x'.repeat(100_000), '+'.repeat(1000), '\u0000\uFFFF', '1'.repeat(5000)]
    const records = [{}, { address: 42 }, { country: {} }, { source: null, address: ',,,' }]
    for (const record of records) {
      expect(readPhones(texts, record).map((n) => n.kind)).toEqual(texts.map(() => '未识别'))
    }
  })
})
