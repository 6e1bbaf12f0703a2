// Opens an address in the system browser and tells the user when no
// browser could take it.
import { openInBrowser } from './host.js'

export function openAddress(url) {
  return openInBrowser(url).catch(async (error) => {
    console.error('打开网址失败:', error)
    // Loaded on first use, off the start-up path.
    const { ElMessage } = await import('./notices.js')
    ElMessage.error(`无法用浏览器打开 ${url || '(空地址)'}，请检查系统的默认浏览器`)
  })
}
