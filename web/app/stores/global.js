// The page's settings store: the settings object and its loader.
import { reactive, ref } from 'vue'
import { defineStore } from 'pinia'
import { builtInSettings, createConfigLoader } from '../lib/settings.js'

// The program's own origin serves the built-in copy of the resource tree.
export const BUILT_IN_BASE = `${location.protocol}//${location.host}`

export const useGlobalStore = defineStore('global', () => {
  const defaultConfigData = reactive(builtInSettings(__SERVICE_ORIGIN__, BUILT_IN_BASE))
  // Set once a settings load got no answer from the service.
  const serviceUnreachable = ref(false)
  const getConfig = createConfigLoader({
    settings: defaultConfigData,
    serviceOrigin: __SERVICE_ORIGIN__,
    fetch: (url, init) => fetch(url, init),
    onNoResponse: () => { serviceUnreachable.value = true },
  })
  return { defaultConfigData, serviceUnreachable, getConfig }
})
