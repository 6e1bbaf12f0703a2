// Deterministic collected records for the page benchmarks: every field that
// a collector fills, unique ids, numbers where collectors deliver numbers.
export function benchRecord(i) {
  return {
    id: `bench-${i}`,
    name: `Café Nummer ${i}, "Am Markt"`,
    address: `${i % 500} Market Street, Springfield`,
    lat: 55.755826 + (i % 1000) / 1e6,
    lng: 37.6173 + (i % 997) / 1e6,
    country: 'United Kingdom',
    city: 'Springfield',
    href: `https://maps.example/place/${i}`,
    score: (i % 50) / 10,
    tel: [`+44 20 7946 ${String(i % 10000).padStart(4, '0')}`],
    website: `https://cafe${i}.example/`,
    label: 'Café,Restaurant',
    keyword: 'cafe',
    source: 'Yell黄页',
  }
}

export function benchPayload(i) {
  return JSON.stringify({ id: 'website', data: benchRecord(i) })
}
