// The page's only way to the host: commands through invoke, host events
// through listen. Everything else in the page goes through this module, so
// page logic can be tested against a fake host.
function bridge() {
  const ipc = globalThis.__HOST_IPC__
  if (!ipc) throw new Error('host bridge __HOST_IPC__ is missing')
  return ipc
}

export function invoke(command, args) {
  try {
    return bridge().invoke(command, args)
  } catch (error) {
    return Promise.reject(error)
  }
}

export function listen(event, handler) {
  try {
    return bridge().listen(event, handler)
  } catch (error) {
    return Promise.reject(error)
  }
}

// Fetches an address as text through the host, sending the web view's own
// user agent as every page fetch does.
export function httpGet(url) {
  return invoke('http_get', { url, userAgent: navigator.userAgent })
}

export function openInBrowser(url) {
  return invoke('open_in_browser', { url })
}
