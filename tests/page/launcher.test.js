import { describe, it, expect, vi } from 'vitest'
import { createLauncher, isUsableBase } from '../../web/app/lib/launcher.js'

const BASE = 'https://res.example'
const BUILT_IN_BASE = 'tovrello://app'
const FILES = {
  '/collect_source_list.json': '[{"name":"谷歌地图"}]',
  '/script/google_maps.js': 'GOOGLE',
  '/script/yandex_maps.js': 'YANDEX',
  '/script/plain.js': 'PLAIN',
  '/script/lib/jquery.js': 'JQ',
  '/script/lib/A.js': 'LIB_A',
  '/script/lib/B.js': 'LIB_B',
}
const google = { name: '谷歌地图', url: 'https://www.google.com/maps', script: 'google_maps.js', lib: ['jquery'] }
const yandex = { name: 'Yandex地图', url: 'https://yandex.com/maps', script: 'yandex_maps.js', fetchhook: true, lib: ['jquery'] }

// The page's own origin answers like the program's scheme: 404 for a path
// not in the tree.
const BUILT_IN_FILES = {
  '/collect_source_list.json': '[{"name":"必应地图"}]',
  '/script/google_maps.js': 'BUILT_IN_GOOGLE',
  '/script/lib/jquery.js': 'BUILT_IN_JQ',
}

function setup() {
  const httpGet = vi.fn(async (url) => {
    const path = url.slice(BASE.length)
    if (!url.startsWith(BASE) || !(path in FILES)) throw '请求失败: 404'
    return FILES[path]
  })
  const fetch = vi.fn(async (url) => {
    const path = url.slice(BUILT_IN_BASE.length)
    const found = url.startsWith(BUILT_IN_BASE) && path in BUILT_IN_FILES
    return { ok: found, status: found ? 200 : 404, text: async () => (found ? BUILT_IN_FILES[path] : 'not found') }
  })
  const createWindow = vi.fn()
  const launcher = createLauncher({ builtInBase: BUILT_IN_BASE, httpGet, fetch, createWindow })
  return { httpGet, fetch, createWindow, launcher }
}

describe('launcher', () => {
  it('sends jQuery, one space and the collection script under the titled window', async () => {
    const { launcher, createWindow } = setup()
    await launcher.launch(BASE, google)
    expect(createWindow).toHaveBeenCalledWith({
      title: '谷歌地图   若不能打开请检查是否能够访问外网',
      url: 'https://www.google.com/maps',
      script: 'JQ GOOGLE',
      fetchhook: false,
    })
  })

  it('passes the fetch hook flag', async () => {
    const { launcher, createWindow } = setup()
    await launcher.launch(BASE, yandex)
    expect(createWindow.mock.calls[0][0].fetchhook).toBe(true)
  })

  it.each([
    ['two libraries, the last listed first', ['A', 'B'], 'LIB_B LIB_A PLAIN'],
    ['no library', undefined, 'PLAIN'],
  ])('orders %s', async (_, lib, script) => {
    const { launcher, createWindow } = setup()
    await launcher.launch(BASE, { name: 'x', url: 'https://x.example/', script: 'plain.js', lib })
    expect(createWindow.mock.calls[0][0].script).toBe(script)
  })

  it('caches libraries but fetches the script at every launch', async () => {
    const { launcher, httpGet } = setup()
    await launcher.launch(BASE, google)
    await launcher.launch(BASE, yandex)
    await launcher.launch(BASE, google)
    const fetched = httpGet.mock.calls.map(([url]) => url.slice(BASE.length))
    expect(fetched).toEqual(['/script/google_maps.js', '/script/lib/jquery.js', '/script/yandex_maps.js', '/script/google_maps.js'])
  })

  it('opens no window when a fetch fails, keeping libraries fetched before', async () => {
    const { launcher, httpGet, createWindow } = setup()
    await expect(launcher.launch(BASE, { ...google, lib: ['jquery', 'missing'] })).rejects.toBe('请求失败: 404')
    await expect(launcher.launch(BASE, { ...google, script: 'missing.js' })).rejects.toBe('请求失败: 404')
    await launcher.launch(BASE, google)
    expect(createWindow).toHaveBeenCalledTimes(1)
    expect(httpGet.mock.calls.filter(([url]) => url.endsWith('/lib/jquery.js'))).toHaveLength(1)
  })

  it('loads the catalogue from the base', async () => {
    const { launcher } = setup()
    await expect(launcher.loadCatalogue(BASE)).resolves.toEqual([{ name: '谷歌地图' }])
  })

  it('fetches nothing from a base that is not allowed', async () => {
    const { launcher, httpGet, createWindow } = setup()
    await expect(launcher.loadCatalogue('')).rejects.toThrow('resource base not allowed')
    await expect(launcher.launch('http://res.example', google)).rejects.toThrow('resource base not allowed')
    expect(httpGet).not.toHaveBeenCalled()
    expect(createWindow).not.toHaveBeenCalled()
  })
})

describe('launcher on the built-in tree', () => {
  it('reads the catalogue, the script and its library with the page fetch, not the host', async () => {
    const { launcher, httpGet, fetch, createWindow } = setup()
    await expect(launcher.loadCatalogue(BUILT_IN_BASE)).resolves.toEqual([{ name: '必应地图' }])
    await launcher.launch(BUILT_IN_BASE, google)
    expect(createWindow.mock.calls[0][0].script).toBe('BUILT_IN_JQ BUILT_IN_GOOGLE')
    expect(fetch.mock.calls.map(([url]) => url)).toEqual([
      'tovrello://app/collect_source_list.json', 'tovrello://app/script/google_maps.js', 'tovrello://app/script/lib/jquery.js',
    ])
    expect(httpGet).not.toHaveBeenCalled()
  })

  it('opens no window when a file is missing from the tree', async () => {
    const { launcher, createWindow } = setup()
    await expect(launcher.launch(BUILT_IN_BASE, yandex)).rejects.toThrow('tovrello://app/script/yandex_maps.js: 404')
    expect(createWindow).not.toHaveBeenCalled()
  })

  it.each([
    ['another path on the same scheme', 'tovrello://app/elsewhere'],
    ['another host on the same scheme', 'tovrello://other'],
  ])('treats %s as any other base and refuses it', async (_, base) => {
    const { launcher, httpGet, fetch } = setup()
    await expect(launcher.loadCatalogue(base)).rejects.toThrow('resource base not allowed')
    expect(fetch).not.toHaveBeenCalled()
    expect(httpGet).not.toHaveBeenCalled()
  })
})

describe('resource base check', () => {
  it.each([
    ['https://res.example', true],
    ['https://res.example/tovrello', true],
    ['http://127.0.0.1:38415', true],
    ['http://127.8.9.10/res', true],
    ['http://localhost:8080', true],
    ['http://[::1]:8080', true],
    ['http://res.example', false],
    ['http://127.0.0.1.evil.example', false],
    ['http://localhost.evil.example', false],
    ['ftp://res.example', false],
    ['file:///tmp', false],
    ['/relative', false],
    ['', false],
  ])('%s -> %s', (base, usable) => {
    expect(isUsableBase(base)).toBe(usable)
  })
})
