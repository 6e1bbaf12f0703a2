// Element Plus's message box and messages with their styles, in a module of
// their own so that the page loads them on first use, not at start-up.
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'

export { ElMessage, ElMessageBox } from 'element-plus'
