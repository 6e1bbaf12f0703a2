// The page's settings store: the settings object and its loader.
import { reactive } from 'vue'
import { defineStore } from 'pinia'
import { builtInSettings, createConfigLoader } from '../lib/settings.js'

export const useGlobalStore = defineStore('global', () => {
  const defaultConfigData = reactive(builtInSettings(__SERVICE_ORIGIN__))
  const getConfig = createConfigLoader({
    settings: defaultConfigData,
    serviceOrigin: __SERVICE_ORIGIN__,
    fetch: (url, init) => fetch(url, init),
  })
  return { defaultConfigData, getConfig }
})
