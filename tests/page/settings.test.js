import { describe, it, expect, vi, beforeEach } from 'vitest'
import { builtInSettings, createConfigLoader, sendVisitRecord } from '../../web/app/lib/settings.js'
import { projectVersion } from '../../tools/project.mjs'

const ORIGIN = 'http://127.0.0.1:9'
const BUILT_IN_BASE = 'tovrello://app'

function answering(...responses) {
  return vi.fn(async () => {
    const next = responses.shift()
    if (next instanceof Error) throw next
    return { json: async () => (typeof next === 'string' ? JSON.parse(next) : next) }
  })
}

function loader(fetchFn) {
  const settings = builtInSettings(ORIGIN, BUILT_IN_BASE)
  const onNoResponse = vi.fn()
  const getConfig = createConfigLoader({ settings, serviceOrigin: ORIGIN, fetch: fetchFn, onNoResponse })
  return { settings, getConfig, onNoResponse }
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}))

describe('settings', () => {
  it('start with the program version and the built-in resource tree', () => {
    expect(builtInSettings(ORIGIN, BUILT_IN_BASE))
      .toMatchObject({ version: projectVersion, serverUrl: '', collectionResourcePath: BUILT_IN_BASE })
  })

  it('post the dictionary request', async () => {
    const fetchFn = answering({ data: [] })
    await loader(fetchFn).getConfig()
    expect(fetchFn).toHaveBeenCalledWith(`${ORIGIN}/qv-job/public/dict/list/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"dictCode":"tovrello","state":"0"}',
    })
  })

  it('keep the built-in values while the service is unreachable and ask again next time', async () => {
    const fetchFn = answering(new TypeError('Load failed'), new TypeError('Load failed'))
    const { settings, getConfig, onNoResponse } = loader(fetchFn)
    await expect(getConfig()).resolves.toEqual(builtInSettings(ORIGIN, BUILT_IN_BASE))
    await expect(getConfig()).resolves.toBe(settings)
    expect(fetchFn).toHaveBeenCalledTimes(2)
    expect(onNoResponse).toHaveBeenCalledTimes(2)
    expect(console.error).toHaveBeenCalledWith('Error:', expect.any(TypeError))
  })

  it('merge entries by exact name, later entries winning', async () => {
    const { settings, getConfig } = loader(answering({
      data: [
        { name: 'version', value: '1.0' },
        { name: 'TEL', value: '123' },
        { name: 'TEL', value: '456' },
        { name: 'SERVER_URL', value: '' },
        { name: 'WEB_SITE', value: '' },
        { name: 'COLLECTION_RESOURCE_PATH', value: 'https://res.example' },
        { name: 'OTHER', value: 'x' },
      ],
    }))
    const before = { ...settings }
    await expect(getConfig()).resolves.toBe(settings)
    // The dictionary's base replaces the built-in tree.
    expect(settings).toEqual({
      version: before.version, // no VERSION entry; lower-case "version" is another name
      tel: '456',
      website: '',
      serverUrl: '',
      collectionResourcePath: 'https://res.example',
    })
  })

  it('send nothing after the first successful load', async () => {
    const fetchFn = answering({ data: [{ name: 'VERSION', value: '9' }] })
    const { getConfig } = loader(fetchFn)
    await getConfig()
    await expect(getConfig()).resolves.toMatchObject({ version: '9' })
    expect(fetchFn).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['a body that is not JSON', 'not json'],
    ['a data member that is not a list', { data: { name: 'VERSION' } }],
  ])('reject %s and try again next time', async (_, body) => {
    const fetchFn = answering(body, { data: [] })
    const { getConfig, onNoResponse } = loader(fetchFn)
    await expect(getConfig()).rejects.toThrow()
    await getConfig()
    expect(fetchFn).toHaveBeenCalledTimes(2)
    // The service answered, so it is not reported unreachable.
    expect(onNoResponse).not.toHaveBeenCalled()
  })
})

describe('visit record', () => {
  it('is posted and its failure ignored', async () => {
    const fetchFn = vi.fn(async () => { throw new TypeError('Load failed') })
    sendVisitRecord({ serviceOrigin: ORIGIN, fetch: fetchFn, now: 1700000000000 })
    expect(fetchFn).toHaveBeenCalledWith(`${ORIGIN}/qv-job/public/visitRecord/add`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"busId":"visit_tovrello_tool","busName":"Tovrello","time":1700000000000}',
    })
  })
})
