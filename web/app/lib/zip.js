// A minimal zip writer: entries deflated by the platform's CompressionStream,
// collected as byte chunks for a Blob. In the page the deflate runs in a
// worker, on the second core, while the page's thread writes the text.
const encoder = new TextEncoder()
const DOS_DATE_1980_01_01 = 0x21
const GZIP_HEADER = 10
const GZIP_TRAILER = 8
// Byte arrays handed to the deflate and not yet taken by it: enough to keep
// it busy, few enough that the text waits for it rather than piling up.
const MAX_IN_FLIGHT = 4

function header(size, fill) {
  const bytes = new Uint8Array(size)
  fill(new DataView(bytes.buffer))
  return bytes
}

// The deflate's side of a port: gzips the byte arrays that arrive, one entry
// after another. Each array is answered with "taken" once the stream has
// taken it; `null` ends the entry and is answered with { chunks } (its gzip
// bytes) or { error }. Self-contained, as it also runs as a worker's source.
function serveGzip(port) {
  let entry = null

  function startEntry() {
    const stream = new CompressionStream('gzip')
    const writer = stream.writable.getWriter()
    // Reads with a reader: WebKit's streams are not async-iterable.
    const reader = stream.readable.getReader()
    const chunks = []
    const read = (async () => {
      for (;;) {
        const { done, value } = await reader.read()
        if (done) return chunks
        chunks.push(value)
      }
    })()
    return { writer, read }
  }

  port.onmessage = async ({ data }) => {
    try {
      if (data !== null) {
        entry ??= startEntry()
        await entry.writer.write(data)
        port.postMessage('taken')
        return
      }
      const ended = entry ?? startEntry()
      entry = null
      await ended.writer.close()
      const chunks = await ended.read
      port.postMessage({ chunks }, chunks.map((chunk) => chunk.buffer))
    } catch (error) {
      port.postMessage({ error: String(error?.message ?? error) })
    }
  }
}

// The deflate of one zip: a worker where the platform has them, else the
// same code on this thread behind a message channel (Node, tests).
// `failed` resolves with the error of a worker that could not run; close()
// ends it.
function startGzip() {
  if (typeof Worker === 'undefined') {
    const { port1, port2 } = new MessageChannel()
    serveGzip(port1)
    return { port: port2, failed: new Promise(() => {}), close: () => port2.close() }
  }
  const source = URL.createObjectURL(new Blob([`(${serveGzip})(self)`], { type: 'text/javascript' }))
  const worker = new Worker(source)
  const failed = new Promise((resolve) => {
    worker.onerror = (event) => resolve(new Error(`deflate worker: ${event.message ?? 'failed'}`))
  })
  return { port: worker, failed, close: () => { worker.terminate(); URL.revokeObjectURL(source) } }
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

// Sends `pieces` (an (async) iterable of texts or byte arrays) through the
// gzip behind `port`, whose trailer carries the CRC-32 that a zip entry
// needs: the checksum is computed natively beside the deflate. Returns the
// raw deflate data, the CRC-32 and both sizes.
async function deflate(pieces, { port, failed }) {
  let inFlight = 0
  let wake = () => {}
  let settle
  const replied = new Promise((resolve, reject) => {
    settle = { resolve, reject }
  })
  failed.then(settle.reject)
  // Awaited below; a failure that comes while the text is being written
  // must not count as unhandled meanwhile.
  replied.catch(() => {})
  port.onmessage = ({ data }) => {
    if (data === 'taken') {
      inFlight--
      wake()
    } else if (data.error) settle.reject(new Error(data.error))
    else settle.resolve(data.chunks)
  }
  let size = 0
  for await (const piece of pieces) {
    // Texts are encoded here and handed over; the caller's arrays are copied.
    const bytes = typeof piece === 'string' ? encoder.encode(piece) : piece
    size += bytes.length
    while (inFlight >= MAX_IN_FLIGHT) await Promise.race([new Promise((resolve) => (wake = resolve)), replied])
    inFlight++
    port.postMessage(bytes, bytes === piece ? [] : [bytes.buffer])
  }
  port.postMessage(null)
  const gzip = await replied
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
  const gzip = startGzip()
  const parts = []
  const entries = []
  let offset = 0

  function push(bytes) {
    parts.push(bytes)
    offset += bytes.length
  }

  // Adds one entry; `pieces` is an (async) iterable of texts or byte arrays.
  // A failed entry ends the zip.
  async function add(name, pieces) {
    const nameBytes = encoder.encode(name)
    let deflated
    try {
      deflated = await deflate(pieces, gzip)
    } catch (error) {
      gzip.close()
      throw error
    }
    const { chunks, crc, size, packed } = deflated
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
    gzip.close()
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
