// The program's version and default service origin, read from the top
// CMakeLists.txt, their one source. CMake passes its own values to the page
// build (TOVRELLO_VERSION, TOVRELLO_SERVICE_ORIGIN); these readings serve
// whatever runs without CMake: Vitest, the local service's configuration.
import { readFileSync } from 'node:fs'
import { resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const cmake = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../CMakeLists.txt'), 'utf8')

function read(pattern, what) {
  const match = cmake.match(pattern)
  if (!match) throw new Error(`CMakeLists.txt: no ${what}`)
  return match[1]
}

export const projectVersion = read(/^project\(\S+ VERSION (\S+)/m, 'project version')
export const defaultServiceOrigin = read(/^set\(TOVRELLO_SERVICE_ORIGIN "([^"]+)"/m, 'TOVRELLO_SERVICE_ORIGIN')
