// What a table cell shows of a value. A relayed record may hold texts of
// megabytes; laying such a text out (and its hover title) takes the web
// view seconds and hundreds of megabytes, and nobody reads past a screen of
// it, so cells show the start only. The row itself, and so the export,
// keeps the whole text.
export const CELL_TEXT_LIMIT = 1000

export function cellText(value) {
  const text = value === undefined || value === null ? '' : String(value)
  if (text.length <= CELL_TEXT_LIMIT) return text
  // Never split a surrogate pair.
  const end = /[\uD800-\uDBFF]/.test(text[CELL_TEXT_LIMIT - 1]) ? CELL_TEXT_LIMIT - 1 : CELL_TEXT_LIMIT
  return text.slice(0, end) + '…'
}
