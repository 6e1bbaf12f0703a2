#!/bin/sh
# Starts the local maker service for the program built in <buildDir>, unless
# it is running already or the program was built against another service.
#
# usage: service/start.sh <buildDir>
set -eu
build=$(cd "${1:?usage: service/start.sh <buildDir>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run="$build/service"

origin=$(sed -n 's/^TOVRELLO_SERVICE_ORIGIN:[A-Z]*=//p' "$build/CMakeCache.txt")
port=$(printf '%s\n' "$origin" | sed -n 's#^http://127\.0\.0\.1:\([0-9][0-9]*\)/*$#\1#p')
if [ -z "$port" ]; then
  echo "service: the program uses $origin; no local service started"
  exit 0
fi

if [ -f "$run/nginx.pid" ] && kill -0 "$(cat "$run/nginx.pid")" 2>/dev/null; then
  echo "service: running on $origin (pid $(cat "$run/nginx.pid"))"
  exit 0
fi

config=$(node "$here/config.mjs" "$run" "$port" "$build/web")
nginx -p "$run" -e "$run/error.log" -c "$config"
echo "service: started on $origin, log in $run"
