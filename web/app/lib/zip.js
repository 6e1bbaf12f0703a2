// A minimal zip writer: entries deflated by the platform's CompressionStream,
// collected as byte chunks for a Blob.
import CRC32 from 'crc-32'

const encoder = new TextEncoder()
const DOS_DATE_1980_01_01 = 0x21

function header(size, fill) {
  const bytes = new Uint8Array(size)
  fill(new DataView(bytes.buffer))
  return bytes
}

// Reads with a reader: WebKit's streams are not async-iterable.
async function collect(readable) {
  const reader = readable.getReader()
  const chunks = []
  let size = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) return { chunks, size }
    chunks.push(value)
    size += value.length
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
    const stream = new CompressionStream('deflate-raw')
    const writer = stream.writable.getWriter()
    const compressed = collect(stream.readable)
    let crc = 0
    let size = 0
    for await (const piece of pieces) {
      const bytes = typeof piece === 'string' ? encoder.encode(piece) : piece
      crc = CRC32.buf(bytes, crc)
      size += bytes.length
      await writer.write(bytes)
    }
    await writer.close()
    const { chunks, size: packed } = await compressed
    const entry = { nameBytes, crc: crc >>> 0, size, packed, offset }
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
