import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'

// The main window's page. The service origin is fixed at build time
// (CMake passes it through TOVRELLO_SERVICE_ORIGIN).
export default defineConfig({
  root: 'web',
  publicDir: false,
  plugins: [vue(), Components({ dts: false, resolvers: [ElementPlusResolver()] })],
  define: {
    __SERVICE_ORIGIN__: JSON.stringify(process.env.TOVRELLO_SERVICE_ORIGIN || 'http://127.0.0.1:38415'),
  },
  build: { emptyOutDir: true, chunkSizeWarningLimit: 2000 },
  test: {
    root: '.',
    include: ['tests/**/*.test.js'],
    environment: 'jsdom',
  },
})
