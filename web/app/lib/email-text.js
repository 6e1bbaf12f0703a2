// The text that the e-mail scan reads: the fetched page as a person would read
// its addresses. Character references are decoded everywhere, the targets of
// mailto: links lose their percent-encoding, and addresses hidden by the
// common site-protection service are written out beside their hidden form.
// Each step is one linear pass over the text.
import { decodeHTML } from 'entities'

// Both forms of a protected address: an element attribute
// data-cfemail="<hex>" and a link to /cdn-cgi/l/email-protection#<hex>.
const PROTECTED = /data-cfemail\s*=\s*["']?([^"'\s>]*)|\/cdn-cgi\/l\/email-protection#([^"'\s<>]*)/gi
const MAILTO = /(mailto:)([^"'\s<>]*)/gi
const PERCENT_RUN = /(?:%[0-9a-fA-F]{2})+/g
const HEX_PAIRS = /^(?:[0-9a-fA-F]{2}){2,}$/
const utf8 = new TextDecoder()

export function emailSearchText(text) {
  return decodeHTML(text)
    .replace(PROTECTED, (whole, attribute, link) => `${whole} ${revealProtected(attribute ?? link)} `)
    .replace(MAILTO, (_, scheme, target) => scheme + percentDecoded(target))
}

// The hidden address: the first byte is a key that every following byte is
// XOR-ed with; the bytes are UTF-8. Malformed or odd-length hex gives nothing.
function revealProtected(hex) {
  if (!HEX_PAIRS.test(hex)) return ''
  const key = parseInt(hex.slice(0, 2), 16)
  const bytes = new Uint8Array(hex.length / 2 - 1)
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.slice(2 * i + 2, 2 * i + 4), 16) ^ key
  return utf8.decode(bytes)
}

// Each run of %XX escapes decoded as UTF-8; a run that is not valid UTF-8
// stays as written.
function percentDecoded(target) {
  return target.replace(PERCENT_RUN, (run) => {
    try {
      return decodeURIComponent(run)
    } catch {
      return run
    }
  })
}
