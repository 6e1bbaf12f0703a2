// The page's app, for the window (main.js) and for its first frame, which
// the page build renders into index.html.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'

export const createPageApp = () => createApp(App).use(createPinia())
