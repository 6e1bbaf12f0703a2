// The Google Maps collector in a jsdom page: cards as the site marks them up.
import { openSitePage } from './sitePage.js'
import { cardJslog, listingEntry, searchResponse } from '../fixtures/sites/google/listings.mjs'

export function cardHtml(l, { cls = 'CpccDe', jslog = cardJslog(l.id) } = {}) {
  const jslogAttr = jslog === null ? '' : ` jslog="${jslog}"`
  return `<div class="${cls}"><a href="https://maps.example/place/${l.id}"${jslogAttr}></a><span>${l.name}</span></div>`
}

export async function openGooglePage(body = '') {
  const page = await openSitePage({ script: 'google_maps.js', url: 'http://127.0.0.1:38420/maps', body })
  // Files listings as a tapped search response would.
  page.file = (...listings) => page.window.poiItemAdd(searchResponse(listings.map(listingEntry)))
  return page
}
