// The source catalogue and the launch of a collection window: the source's
// collection script with its libraries in front, fetched from the resource
// base. The program's own tree (the page's origin) is read with the page's
// fetch; any other base through the host's http_get.

const WINDOW_HINT = '若不能打开请检查是否能够访问外网'

// Resources come only from an absolute https base, or from plain http on a
// loopback host (the local maker service).
export function isUsableBase(base) {
  let url
  try {
    url = new URL(base)
  } catch {
    return false
  }
  if (url.protocol === 'https:') return url.hostname !== ''
  if (url.protocol !== 'http:') return false
  const host = url.hostname
  return host === 'localhost' || host === '[::1]' || /^127(\.\d{1,3}){3}$/.test(host)
}

export function logoUrl(base, source) {
  return `${base}/logos/${source.icon}`
}

export function windowTitle(source) {
  return `${source.name}   ${WINDOW_HINT}`
}

async function fetchText(fetchFn, url) {
  const response = await fetchFn(url)
  if (!response.ok) throw new Error(`${url}: ${response.status}`)
  return response.text()
}

// builtInBase: the page's own origin, which serves the built-in tree.
// httpGet(url) resolves with a body text; fetch is the page's own.
// createWindow(args) asks the host for a collection window. The library
// cache lives as long as the launcher.
export function createLauncher({ builtInBase, httpGet, fetch: fetchFn, createWindow }) {
  const libraryCache = new Map()

  function fetchFrom(base, path) {
    if (base === builtInBase) return fetchText(fetchFn, base + path)
    if (!isUsableBase(base)) return Promise.reject(new Error(`resource base not allowed: "${base}"`))
    return httpGet(base + path)
  }

  async function loadCatalogue(base) {
    return JSON.parse(await fetchFrom(base, '/collect_source_list.json'))
  }

  async function scriptFor(base, source) {
    const pieces = [await fetchFrom(base, `/script/${source.script}`)]
    for (const name of source.lib ?? []) {
      if (!libraryCache.has(name)) libraryCache.set(name, await fetchFrom(base, `/script/lib/${name}.js`))
      pieces.unshift(libraryCache.get(name))
    }
    return pieces.join(' ')
  }

  // Resolves once the window has been asked for; rejects when a resource
  // could not be fetched (then no window is asked for).
  async function launch(base, source) {
    const script = await scriptFor(base, source)
    createWindow({ title: windowTitle(source), url: source.url, script, fetchhook: source.fetchhook ?? false })
  }

  return { loadCatalogue, launch }
}
