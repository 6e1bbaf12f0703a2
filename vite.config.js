import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import { defaultServiceOrigin, projectVersion } from './tools/project.mjs'
import { phonePatternCache } from './tools/phone-pattern-cache.mjs'

// The main window's page. The program's version and the service origin are
// fixed at build time (CMake passes them through TOVRELLO_VERSION and
// TOVRELLO_SERVICE_ORIGIN).
export default defineConfig({
  root: 'web',
  publicDir: false,
  plugins: [vue(), Components({ dts: false, resolvers: [ElementPlusResolver()] }), phonePatternCache()],
  define: {
    __APP_VERSION__: JSON.stringify(process.env.TOVRELLO_VERSION || projectVersion),
    __SERVICE_ORIGIN__: JSON.stringify(process.env.TOVRELLO_SERVICE_ORIGIN || defaultServiceOrigin),
  },
  build: { emptyOutDir: true, chunkSizeWarningLimit: 2000 },
  test: {
    root: '.',
    include: ['tests/**/*.test.js'],
    environment: 'jsdom',
    // Tests time nothing; on a busy 2-core machine jsdom parses and the
    // spawned readers take several times the default 5 s.
    testTimeout: 60_000,
    // Element Plus components bring their style sheets, which the page
    // tests leave out; the phone-number library goes through the build's
    // plugins, so the tests read numbers as the page does.
    server: { deps: { inline: ['element-plus', 'libphonenumber-js'] } },
    css: false,
  },
})
