// Website contact mining: fetches a record's web site and adds the e-mail
// addresses, phone numbers, messenger and social links found there. When the
// start page gives no e-mail address, up to two contact, imprint or about
// pages of the same site are read the same way.
import $ from 'jquery'
import { MESSENGER_HOSTS, findEmails, findMessengerLinks, findPhones } from './contact-patterns.js'
import { emailSearchText } from './email-text.js'
import { contactPageLinks } from './contact-pages.js'
import { socialLinks } from './social.js'
import { limitConcurrency } from './limit.js'
import { distinctPhones, phoneReader } from './phones.js'

const MAX_EMAIL_LENGTH = 40
// Pages read besides the start page, per record; a failed fetch counts.
const MAX_EXTRA_PAGES = 2
// Mining fetches in flight at once across all records: a burst of records
// must not hit their sites, or hold their pages in memory, all at once.
const MAX_FETCHES_IN_FLIGHT = 8

// The miner the records page uses: every fetch of every record goes through
// one limit. fetchText(url) resolves with the page's text.
export function createMiner(fetchText) {
  const limitedFetch = limitConcurrency(fetchText, MAX_FETCHES_IN_FLIGHT)
  return (record) => mineContacts(record, limitedFetch)
}

// Changes `record` in place. Never rejects: every failure ends here as a
// console line, and the record keeps what was added before it.
export async function mineContacts(record, fetchText) {
  const readPhones = await phoneReader()
  for (const url of await mineStartPage(record, fetchText, readPhones)) {
    await minePage(record, url, fetchText, readPhones)
    if (hasEmail(record)) return
  }
}

const hasEmail = (record) => record.email?.length > 0

// Mines the start page; resolves with the contact pages to read next. Only
// the links leave here, so the page's document is freed before the next
// page is fetched.
async function mineStartPage(record, fetchText, readPhones) {
  const doc = await minePage(record, record.website, fetchText, readPhones)
  return doc && !hasEmail(record) ? contactPageLinks(doc, record.website, MAX_EXTRA_PAGES) : []
}

// Mines one page; resolves with its parsed document, or null when the page
// failed or is no HTML.
async function minePage(record, url, fetchText, readPhones) {
  try {
    const text = await fetchText(url)
    if (text === '') return null
    return mineText(record, text, readPhones)
  } catch (error) {
    console.info('官网联系方式挖掘失败:', url, error)
    return null
  }
}

function mineText(record, text, readPhones) {
  mineEmails(record, text)
  if (!looksLikeHtml(text)) return null
  // A parsed document without a browsing context: its scripts never run, its
  // handlers never fire and it loads nothing.
  const doc = new DOMParser().parseFromString(text, 'text/html')
  appendPhones(record, [...phoneLinks(doc, 'tel:'), ...phoneLinks(doc, 'callto:'), ...bodyPhones(doc)], readPhones)
  for (const messenger of Object.keys(MESSENGER_HOSTS)) {
    appendNew(record, messenger, findMessengerLinks(text, messenger))
  }
  appendNew(record, 'social', socialLinks(doc))
  return doc
}

// Any match sets the list, even when every match is too long to keep.
function mineEmails(record, text) {
  const found = findEmails(emailSearchText(text))
  if (found.length === 0) {
    console.log('未找到邮箱地址。')
    return
  }
  record.email = withoutRepeats([...(record.email ?? []), ...found.filter((address) => address.length <= MAX_EMAIL_LENGTH)])
  console.log('找到的邮箱地址：', found)
}

function looksLikeHtml(text) {
  const markup = text.trimStart()
  return markup.startsWith('<') && markup.indexOf('>', 1) !== -1
}

// Some DOM implementations match attribute selectors without regard to case;
// "TEL:" links are not telephone links, so the prefix is checked again.
function phoneLinks(doc, scheme) {
  return $(doc)
    .find(`a[href^="${scheme}"]`)
    .map((_, link) => link.getAttribute('href'))
    .get()
    .filter((href) => href.startsWith(scheme))
    .map((href) => href.slice(scheme.length))
}

function bodyPhones(doc) {
  const bodyText = $(doc).find('body').text()
  if (bodyText === '') return []
  const found = findPhones(bodyText)
  if (found.length === 0) console.log('未找到电话号码。')
  else console.log('找到的电话号码：', found)
  return found
}

// As appendNew, but one number written in two forms is a repeat: the form
// seen first stays. Texts repeated as they are go first, unread: a page may
// repeat a number thousands of times.
function appendPhones(record, texts, readPhones) {
  if (texts.length === 0 && record.tel === undefined) return
  const distinctTexts = withoutRepeats([...(record.tel ?? []), ...texts].map(String))
  record.tel = distinctPhones(readPhones(distinctTexts, record)).map((phone) => phone.text)
}

// Adds `items` after the record's own list, each distinct text once at its
// first position. A record without the list gets one only when there is
// something to add.
function appendNew(record, field, items) {
  if (items.length === 0 && record[field] === undefined) return
  record[field] = withoutRepeats([...(record[field] ?? []), ...items])
}

function withoutRepeats(items) {
  return [...new Set(items)]
}
