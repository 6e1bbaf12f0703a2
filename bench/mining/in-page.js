// Entry of the in-host run: bundled into one script and evaluated in the
// main window, so the miner runs on the web view's own engine and parser.
import { mineContacts } from '../../web/app/lib/mining.js'
import * as scans from '../../web/app/lib/contact-patterns.js'
import { measureContactPages, measureMining } from './measure.mjs'

export const run = async () => ({
  mining: await measureMining({ mineContacts, ...scans }, 5),
  contactPages: await measureContactPages({ mineContacts }, 5),
})
