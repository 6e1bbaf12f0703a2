// The spreadsheet "General" number format, as CSV export writes numbers.

function stripFixedZeros(text) {
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text
}

// Upper-case E, no trailing zeros in the mantissa, signed exponent of at
// least two digits; fixed notation loses its trailing zeros.
function tidy(text) {
  const exp = /^(-?[\d.]+)e([+-])(\d+)$/.exec(text)
  if (!exp) return stripFixedZeros(text)
  return `${stripFixedZeros(exp[1])}E${exp[2]}${exp[3].padStart(2, '0')}`
}

function decimalExponent(magnitude) {
  let e = Math.floor(Math.log10(magnitude))
  if (10 ** e > magnitude) e -= 1
  else if (10 ** (e + 1) <= magnitude) e += 1
  return e
}

export function formatGeneral(x) {
  // Whole numbers that a double holds exactly keep all their digits: an id
  // such as 12345678901234 must not become 1.23457E+13.
  if (Number.isInteger(x) && Math.abs(x) <= 2 ** 53) return String(x)
  const limit = x < 0 ? 12 : 11
  // The shortest text that reads back as x, when it is in fixed notation and
  // fits the width, has at most 10 significant digits; every rule below
  // rounds to at least that many, so each would arrive at this same text.
  const shortest = String(x)
  if (shortest.length <= limit && !shortest.includes('e')) return shortest
  const e = decimalExponent(Math.abs(x))
  if (e >= -4 && e <= -1) return tidy(x.toPrecision(10 + e))
  if (e >= -9 && e <= 9) {
    let text = tidy(x.toFixed(12))
    if (text.length > limit) text = tidy(x.toPrecision(10))
    if (text.length > limit) text = tidy(x.toExponential(5))
    return text
  }
  if (e === 10) return tidy(x.toFixed(10).slice(0, 12))
  const text = tidy(x.toFixed(11))
  if (text.length > limit || text === '0' || text === '-0') return tidy(x.toPrecision(6))
  return text
}
