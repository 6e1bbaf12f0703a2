// Coalesces many change notices into one call of `render` per animation frame.
export function oncePerFrame(render, requestFrame = (callback) => requestAnimationFrame(callback)) {
  let requested = false
  return function schedule() {
    if (requested) return
    requested = true
    requestFrame(() => {
      requested = false
      render()
    })
  }
}
