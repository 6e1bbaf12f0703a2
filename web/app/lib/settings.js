// Run-time settings from the maker's service: built-in values, overwritten
// in place by the first settings dictionary that loads.

export const DICTIONARY_PATH = '/qv-job/public/dict/list/'
export const VISIT_RECORD_PATH = '/qv-job/public/visitRecord/add'

// Dictionary entry name -> settings field. Names are compared exactly.
const FIELD_OF_ENTRY = {
  VERSION: 'version',
  TEL: 'tel',
  WEB_SITE: 'website',
  SERVER_URL: 'serverUrl',
  COLLECTION_RESOURCE_PATH: 'collectionResourcePath',
}

// The built-in version is the program's own, so that an unreachable service
// never makes the page announce a new version; the built-in resource base is
// the program's own tree (`builtInBase`, the page's origin), so that the
// launcher works without the service.
export function builtInSettings(serviceOrigin, builtInBase) {
  return {
    version: __APP_VERSION__,
    tel: '',
    website: `${serviceOrigin}/`,
    serverUrl: '',
    collectionResourcePath: builtInBase,
  }
}

// Writes the entries of a dictionary response into `settings`, in list
// order; unknown names are skipped. Throws when `data` is not a list.
export function applyDictionary(settings, response) {
  const entries = response?.data
  if (!Array.isArray(entries)) throw new Error('settings dictionary: "data" is not a list')
  for (const entry of entries) {
    const field = Object.hasOwn(FIELD_OF_ENTRY, entry?.name) ? FIELD_OF_ENTRY[entry.name] : null
    if (field) settings[field] = entry.value
  }
}

function postJson(fetchFn, url, body) {
  return fetchFn(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
}

// Returns getConfig(): resolves with `settings`, loading the dictionary until
// one load has succeeded. Without a response the settings stay as they are,
// onNoResponse() is told and the next call tries again; a response that is
// not a dictionary rejects.
export function createConfigLoader({ settings, serviceOrigin, fetch: fetchFn, onNoResponse = () => {} }) {
  let loaded = false
  return async function getConfig() {
    if (loaded) return settings
    let response
    try {
      response = await postJson(fetchFn, serviceOrigin + DICTIONARY_PATH, { dictCode: 'tovrello', state: '0' })
    } catch (error) {
      console.error('Error:', error)
      onNoResponse()
      return settings
    }
    applyDictionary(settings, await response.json())
    loaded = true
    return settings
  }
}

// Posts the visit record; its answer and failures are of no interest.
export function sendVisitRecord({ serviceOrigin, fetch: fetchFn, now = Date.now() }) {
  const body = { busId: 'visit_tovrello_tool', busName: 'Tovrello', time: now }
  postJson(fetchFn, serviceOrigin + VISIT_RECORD_PATH, body).catch(() => {})
}
