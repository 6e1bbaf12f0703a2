// The page's first frame as HTML, rendered by the page build into
// index.html (tools/first-frame.mjs).
import { renderToString } from 'vue/server-renderer'
import { ID_INJECTION_KEY } from 'element-plus'
import { createPageApp } from './app.js'

// Element Plus numbers its elements' ids from this counter when rendering
// outside a window.
export const renderFirstFrame = () =>
  renderToString(createPageApp().provide(ID_INJECTION_KEY, { prefix: 0, current: 0 }))
