// Mining benchmark in Node, with jsdom's DOMParser standing in for the web
// view's (its parser is far slower than WebKit's; the scans run in V8).
//   node bench/mining/node.mjs
import { JSDOM } from 'jsdom'
import { formatContactPages, formatResults, measureContactPages, measureMining } from './measure.mjs'

const { window } = new JSDOM('<!DOCTYPE html>')
Object.assign(globalThis, { window, document: window.document, DOMParser: window.DOMParser })

// jQuery binds to the window present when it loads.
const { mineContacts } = await import('../../web/app/lib/mining.js')
const scans = await import('../../web/app/lib/contact-patterns.js')

const results = await measureMining({ mineContacts, ...scans }, 2)
console.log(formatResults('Node 20 + jsdom', results))
console.log(formatContactPages('Node 20 + jsdom', await measureContactPages({ mineContacts }, 2)))
