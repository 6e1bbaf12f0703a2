// A minimal zip writer: entries deflated by the platform's CompressionStream,
// collected as byte chunks for a Blob.
const encoder = new TextEncoder()
const DOS_DATE_1980_01_01 = 0x21
const GZIP_HEADER = 10
const GZIP_TRAILER = 8

function header(size, fill) {
  const bytes = new Uint8Array(size)
  fill(new DataView(bytes.buffer))
  return bytes
}

// Reads with a reader: WebKit's streams are not async-iterable.
async function collect(readable) {
  const reader = readable.getReader()
  const chunks = []
  for (;;) {
    const { done, value } = await reader.read()
    if (done) return chunks
    chunks.push(value)
  }
}

// The bytes from `start` to `end` of the chunks' concatenation, as views
// into them.
function sliceChunks(chunks, start, end) {
  const out = []
  let at = 0
  for (const chunk of chunks) {
    const from = Math.max(start - at, 0)
    const to = Math.min(end - at, chunk.length)
    if (from < to) out.push(chunk.subarray(from, to))
    at += chunk.length
  }
  return out
}

function copyChunks(chunks, start, end) {
  const bytes = new Uint8Array(end - start)
  let at = 0
  for (const chunk of sliceChunks(chunks, start, end)) {
    bytes.set(chunk, at)
    at += chunk.length
  }
  return bytes
}

// Deflates `pieces` (an (async) iterable of texts or byte arrays) as gzip,
// whose trailer carries the CRC-32 that a zip entry needs: the checksum is
// computed natively beside the deflate. Returns the raw deflate data, the
// CRC-32 and both sizes.
async function deflate(pieces) {
  const stream = new CompressionStream('gzip')
  const writer = stream.writable.getWriter()
  const compressed = collect(stream.readable)
  let size = 0
  for await (const piece of pieces) {
    const bytes = typeof piece === 'string' ? encoder.encode(piece) : piece
    size += bytes.length
    await writer.write(bytes)
  }
  await writer.close()
  const gzip = await compressed
  const total = gzip.reduce((sum, chunk) => sum + chunk.length, 0)
  // A header with flags set would carry optional fields after its 10 bytes.
  if (copyChunks(gzip, 0, GZIP_HEADER)[3] !== 0) throw new Error('unexpected gzip header flags')
  const trailer = copyChunks(gzip, total - GZIP_TRAILER, total)
  return {
    chunks: sliceChunks(gzip, GZIP_HEADER, total - GZIP_TRAILER),
    crc: new DataView(trailer.buffer).getUint32(0, true),
    size,
    packed: total - GZIP_HEADER - GZIP_TRAILER,
  }
}

export function createZip() {
  const parts = []
  const entries = []
  let offset = 0

  function push(bytes) {
    parts.push(bytes)
    offset += bytes.length
  }

  // Adds one entry; `pieces` is an (async) iterable of texts or byte arrays.
  async function add(name, pieces) {
    const nameBytes = encoder.encode(name)
    const { chunks, crc, size, packed } = await deflate(pieces)
    const entry = { nameBytes, crc, size, packed, offset }
    entries.push(entry)
    push(header(30, (v) => {
      v.setUint32(0, 0x04034b50, true)
      v.setUint16(4, 20, true)
      v.setUint16(8, 8, true)
      v.setUint16(12, DOS_DATE_1980_01_01, true)
      v.setUint32(14, entry.crc, true)
      v.setUint32(18, packed, true)
      v.setUint32(22, size, true)
      v.setUint16(26, nameBytes.length, true)
    }))
    push(nameBytes)
    for (const chunk of chunks) push(chunk)
  }

  // Appends the central directory and returns every chunk of the archive.
  function finish() {
    const start = offset
    for (const e of entries) {
      push(header(46, (v) => {
        v.setUint32(0, 0x02014b50, true)
        v.setUint16(4, 20, true)
        v.setUint16(6, 20, true)
        v.setUint16(10, 8, true)
        v.setUint16(14, DOS_DATE_1980_01_01, true)
        v.setUint32(16, e.crc, true)
        v.setUint32(20, e.packed, true)
        v.setUint32(24, e.size, true)
        v.setUint16(28, e.nameBytes.length, true)
        v.setUint32(42, e.offset, true)
      }))
      push(e.nameBytes)
    }
    const directorySize = offset - start
    push(header(22, (v) => {
      v.setUint32(0, 0x06054b50, true)
      v.setUint16(8, entries.length, true)
      v.setUint16(10, entries.length, true)
      v.setUint32(12, directorySize, true)
      v.setUint32(16, start, true)
    }))
    return parts
  }

  return { add, finish }
}
