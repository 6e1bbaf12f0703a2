// @vitest-environment node
import { describe, it, expect } from 'vitest'
import { crc32, inflateRawSync } from 'node:zlib'
import { createZip } from '../../web/app/lib/zip.js'

function concat(chunks) {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0))
  let at = 0
  for (const c of chunks) { out.set(c, at); at += c.length }
  return out
}

// Reads every entry through the central directory, as unzip programs do.
function readZip(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const end = bytes.length - 22
  expect(view.getUint32(end, true)).toBe(0x06054b50)
  const count = view.getUint16(end + 10, true)
  let at = view.getUint32(end + 16, true)
  const entries = []
  for (let i = 0; i < count; i++) {
    expect(view.getUint32(at, true)).toBe(0x02014b50)
    const crc = view.getUint32(at + 16, true)
    const packed = view.getUint32(at + 20, true)
    const size = view.getUint32(at + 24, true)
    const nameLength = view.getUint16(at + 28, true)
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength))
    const local = view.getUint32(at + 42, true)
    expect(view.getUint32(local, true)).toBe(0x04034b50)
    expect(view.getUint32(local + 14, true)).toBe(crc)
    const dataStart = local + 30 + view.getUint16(local + 26, true)
    const data = inflateRawSync(bytes.subarray(dataStart, dataStart + packed))
    entries.push({ name, crc, size, data })
    at += 46 + nameLength
  }
  return entries
}

async function* generated(count, piece) {
  for (let i = 0; i < count; i++) yield piece(i)
}

const random = new Uint8Array(100000).map((_, i) => (i * 2654435761) >>> 24)

describe('zip writer', () => {
  it.each([
    ['an empty entry', () => []],
    ['one short text', () => ['hello, 世界']],
    ['bytes that do not compress, spanning several output chunks', () => [random]],
    ['many generated texts', () => generated(300, (i) => `<row r="${i}">${'x'.repeat(i % 97)}</row>`)],
  ])('stores %s with its CRC-32 and sizes', async (_, pieces) => {
    const zip = createZip()
    await zip.add('first.xml', pieces())
    await zip.add('second.txt', ['after'])
    const [first, second] = readZip(concat(zip.finish()))
    const expected = []
    for await (const p of pieces()) expected.push(typeof p === 'string' ? new TextEncoder().encode(p) : p)
    expect(first.name).toBe('first.xml')
    const content = concat(expected)
    expect(first.data.equals(content)).toBe(true)
    expect(first.size).toBe(content.length)
    expect(first.crc).toBe(crc32(content))
    expect(second).toMatchObject({ name: 'second.txt', size: 5, crc: crc32('after') })
    expect(second.data.toString()).toBe('after')
  })
})

describe('zip writer failures', () => {
  it('rejects an entry whose text fails part-way, with that error', async () => {
    async function* failing() {
      yield 'x'.repeat(100000)
      yield 'y'
      throw new Error('row text failed')
    }
    const zip = createZip()
    await expect(zip.add('sheet.xml', failing())).rejects.toThrow('row text failed')
  })
})
