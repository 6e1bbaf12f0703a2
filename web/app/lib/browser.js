// Opens an address in the system browser and tells the user when no
// browser could take it.
import { ElMessage } from 'element-plus'
import 'element-plus/es/components/message/style/css'
import { openInBrowser } from './host.js'

export function openAddress(url) {
  return openInBrowser(url).catch((error) => {
    console.error('打开网址失败:', error)
    ElMessage.error(`无法用浏览器打开 ${url || '(空地址)'}，请检查系统的默认浏览器`)
  })
}
