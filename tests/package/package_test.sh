#!/bin/sh
# Builds the Debian package from the build in $1, unpacks it into a scratch
# root, checks what it installs and that its dependencies were computed,
# validates the desktop entry and the AppStream data, and starts the unpacked
# program under Xvfb until its main window shows.
set -eu
build=$(realpath "$1")
app_id=com.kesmar.tovrelloapp
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
root=$scratch/root
dpkg-deb -x "$deb" "$root"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libwebkitgtk-6.0-4 libgtk-4-1 libcurl4 ca-certificates; do
  case ", $depends," in *", $package "*|*", $package,"*) ;; *) fail "Depends lacks $package: $depends" ;; esac
done

for file in usr/bin/tovrello usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
for size in 16 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
  [ -f "$icon" ] || fail "the package lacks the ${size}px icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x$size" ] || fail "the ${size}px icon is $(identify -format '%wx%h' "$icon")"
done

desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

# The unpacked program, with a home of its own, shows its main window and
# keeps running.
home=$scratch/home
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo LIBGL_ALWAYS_SOFTWARE=1
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
xvfb-run -a -s '-screen 0 1600x1200x24' sh -c '
  "$1" >"$2/stdout" 2>"$2/stderr" &
  program=$!
  shown=
  for _ in $(seq 600); do
    kill -0 "$program" 2>/dev/null || break
    if xwininfo -root -tree | grep -q "\"Tovrello\""; then shown=yes; break; fi
    sleep 0.1
  done
  # Still running a while after the window showed: the page loaded without a fatal error.
  [ -n "$shown" ] && sleep 3
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program"; status=$?
    echo "the program exited with status $status" >&2; cat "$2/stderr" >&2; exit 1
  fi
  { kill "$program"; wait "$program"; } 2>/dev/null || true
  [ -n "$shown" ] || { echo "no window titled Tovrello" >&2; cat "$2/stderr" >&2; exit 1; }
' sh "$root/usr/bin/tovrello" "$scratch" || fail "starting the unpacked program"
echo "package ok: $(basename "$deb")"
