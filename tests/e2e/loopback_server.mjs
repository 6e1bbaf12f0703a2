// A loopback HTTP server for end-to-end fixture pages.
//   const server = await startPageServer({ '/a.html': { body: '<p>a</p>' }, '/b': (req, res) => ... })
//   server.origin  // http://127.0.0.1:<port>
// A route is { status = 200, type = 'text/html; charset=utf-8', body } or a handler.
import { createServer } from 'node:http'

export async function startPageServer(routes) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname
    const route = routes[path]
    if (typeof route === 'function') return route(req, res)
    const { status = 200, type = 'text/html; charset=utf-8', body = '' } = route ?? { status: 404, body: 'no such page' }
    res.writeHead(status, { 'content-type': type, 'access-control-allow-origin': '*' })
    res.end(body)
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done) }),
  }
}
