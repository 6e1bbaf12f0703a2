// Coalesces many change notices into one call of `render` in an animation
// frame, and at most one call per `intervalMs`: a notice after a quiet spell
// renders in the next frame, a stream of notices once per interval.
export function coalescedRender(
  render,
  {
    intervalMs = 0,
    now = () => performance.now(),
    later = (callback, ms) => setTimeout(callback, ms),
    requestFrame = (callback) => requestAnimationFrame(callback),
  } = {},
) {
  let requested = false
  let renderedAt = -Infinity
  const renderInFrame = () =>
    requestFrame(() => {
      requested = false
      renderedAt = now()
      render()
    })
  return function schedule() {
    if (requested) return
    requested = true
    const wait = renderedAt + intervalMs - now()
    if (wait > 0) later(renderInFrame, wait)
    else renderInFrame()
  }
}

// Runs `callback` once the next frame has been painted: a frame callback
// runs before its paint, a task it queues after.
export function afterNextPaint(callback) {
  requestAnimationFrame(() => setTimeout(callback, 0))
}

// Runs `callback` once the next frame has been painted, or after `ms` if no
// frame is painted before: a hidden window paints none.
export function afterNextPaintOrTimeout(callback, ms) {
  let pending = true
  const once = () => {
    if (!pending) return
    pending = false
    callback()
  }
  afterNextPaint(once)
  setTimeout(once, ms)
}

// A turn of the event loop without the clamping of nested timers.
function messageTurn() {
  const channel = new MessageChannel()
  let pending
  channel.port1.onmessage = () => pending()
  return (callback) => {
    pending = callback
    channel.port2.postMessage(null)
  }
}

// Queues items for `work(item)` (which must not throw) and runs them in
// arrival order, in tasks of about `budgetMs`, with a turn of the event
// loop between tasks. The host hands a burst of events to the page in one
// call; queued, they never hold the page for longer than one task.
export function inShortTasks(work, { budgetMs = 10, now = () => performance.now(), nextTurn = messageTurn() } = {}) {
  let queue = []
  let next = 0
  let scheduled = false

  function run() {
    scheduled = false
    const start = now()
    while (next < queue.length && now() - start < budgetMs) work(queue[next++])
    if (next < queue.length) schedule()
    else {
      queue = []
      next = 0
    }
  }

  function schedule() {
    if (scheduled) return
    scheduled = true
    nextTurn(run)
  }

  return function push(item) {
    queue.push(item)
    schedule()
  }
}
