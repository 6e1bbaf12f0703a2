import { createPageApp } from './app.js'
import './style.css'

createPageApp().mount('#app')
window.addEventListener('contextmenu', (event) => event.preventDefault())
