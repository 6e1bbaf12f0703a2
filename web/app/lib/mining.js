// Website contact mining: fetches a record's web site and adds the e-mail
// addresses, phone numbers and messenger links found on that one page.
import $ from 'jquery'
import { MESSENGER_HOSTS, findEmails, findMessengerLinks, findPhones } from './contact-patterns.js'

const MAX_EMAIL_LENGTH = 40

// Changes `record` in place. fetchText(url) resolves with the page's text.
// Never rejects: every failure ends here as a console line, and the record
// keeps what was added before it.
export async function mineContacts(record, fetchText) {
  try {
    const text = await fetchText(record.website)
    if (text === '') return
    mineText(record, text)
  } catch (error) {
    console.info('官网联系方式挖掘失败:', record.website, error)
  }
}

function mineText(record, text) {
  mineEmails(record, text)
  if (!looksLikeHtml(text)) return
  // A parsed document without a browsing context: its scripts never run, its
  // handlers never fire and it loads nothing.
  const doc = new DOMParser().parseFromString(text, 'text/html')
  appendNew(record, 'tel', [...phoneLinks(doc, 'tel:'), ...phoneLinks(doc, 'callto:')])
  mineBodyPhones(record, doc)
  for (const messenger of Object.keys(MESSENGER_HOSTS)) {
    appendNew(record, messenger, findMessengerLinks(text, messenger))
  }
}

function mineEmails(record, text) {
  const found = findEmails(text)
  if (found.length === 0) {
    console.log('未找到邮箱地址。')
    return
  }
  record.email = withoutRepeats(found.filter((address) => address.length <= MAX_EMAIL_LENGTH))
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

function mineBodyPhones(record, doc) {
  const bodyText = $(doc).find('body').text()
  if (bodyText === '') return
  const found = findPhones(bodyText)
  if (found.length === 0) {
    console.log('未找到电话号码。')
    return
  }
  console.log('找到的电话号码：', found)
  appendNew(record, 'tel', found)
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
