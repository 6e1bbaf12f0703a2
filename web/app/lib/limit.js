// Runs at most `max` calls of `task` at once; further calls wait in order of
// arrival and start as running ones settle.
export function limitConcurrency(task, max) {
  let running = 0
  const waiting = []
  // waiting[head] starts next. Taking from the front by index, with the
  // started part cut off now and then, keeps a long queue linear.
  let head = 0

  function startNext() {
    if (running >= max || head === waiting.length) return
    running++
    const start = waiting[head++]
    if (head * 2 > waiting.length) {
      waiting.splice(0, head)
      head = 0
    }
    start()
  }

  return (...args) =>
    new Promise((resolve, reject) => {
      waiting.push(() => {
        Promise.resolve()
          .then(() => task(...args))
          .then(resolve, reject)
          .finally(() => {
            running--
            startNext()
          })
      })
      startNext()
    })
}
