#!/bin/sh
# Builds the Debian package from the build in $1 and checks it as Debian and
# a desktop would: its control fields, files and maintainer scripts; its
# copyright file, changelog, desktop entry and AppStream data, against each
# other and against Debian's and freedesktop's validators; install, remove and
# purge by dpkg into a scratch root and database, which must leave nothing
# behind; and the unpacked program starting under Xvfb with a main window
# whose class is the desktop entry's StartupWMClass. $2 is the application id.
set -eu
build=$(realpath "$1")
app_id=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
same() { [ "$2" = "$3" ] || fail "$1: '$2' is not '$3'"; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/tovrello
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml

# Every library the program links, found by the loader, comes from a package
# that Depends names (the paths owned by Debian's packages may lack /usr).
depends=$(dpkg-deb -f "$deb" Depends)
depends_on() {
  case ", $depends," in *", $1 "*|*", $1,"*) ;; *) fail "Depends lacks $1 ($2): $depends" ;; esac
}
depends_on ca-certificates "the certificate store"
for library in $(readelf -d "$root/usr/bin/tovrello" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  # ldd names the dynamic loader by its path alone, without "=>".
  path=$(ldd "$root/usr/bin/tovrello" | sed -n "s/^\t$library => \(.*\) (.*/\1/p; s|^\t\(/.*/$library\) (.*|\1|p")
  [ -n "$path" ] || fail "ldd finds no $library"
  owner=$({ dpkg -S "$path" || dpkg -S "/usr$path"; } 2>/dev/null | sed -n '1s/:.*//p')
  [ -n "$owner" ] || fail "no package holds $library ($path)"
  depends_on "$owner" "$library"
done

# No maintainer scripts or conffiles, so that removing the package leaves no
# configuration behind.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort >"$scratch/control-members"
printf '%s\n' control md5sums >"$scratch/expected-members"
diff -u "$scratch/expected-members" "$scratch/control-members" || fail "control members other than control and md5sums"

# Exactly these files: the program, its desktop files and its documents, and
# no private library.
{
  echo usr/bin/tovrello
  echo "usr/share/applications/$app_id.desktop"
  echo "usr/share/metainfo/$app_id.metainfo.xml"
  for size in 16 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"; done
  echo usr/share/doc/tovrello/copyright
  echo usr/share/doc/tovrello/changelog.Debian.gz
} | sort >"$scratch/expected-files"
(cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$scratch/files"
diff -u "$scratch/expected-files" "$scratch/files" || fail "the package's files"
for size in 16 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
  same "the ${size}px icon's size" "$(identify -format '%wx%h' "$icon")" "${size}x$size"
done

# One set of metadata: the control file, the changelog, the copyright file
# and the AppStream data name the same maintainer, version, date and licence,
# and no setting is left unfilled.
grep -rl '@[A-Za-z_]*@' "$doc/copyright" "$desktop" "$metainfo" && fail "an unfilled setting"
zcat "$doc/changelog.Debian.gz" >"$scratch/changelog"
grep -q '@[A-Za-z_]*@' "$scratch/changelog" && fail "an unfilled setting in the changelog"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
version=$(dpkg-deb -f "$deb" Version)
same "the changelog's version" "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" "$version"
same "the changelog's maintainer" "$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer)" "$maintainer"
same "the copyright file's contact" "$(sed -n 's/^Upstream-Contact: //p' "$doc/copyright")" "$maintainer"
release=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$metainfo")
changelog_date=$(date --utc --date "$(dpkg-parsechangelog -l "$scratch/changelog" -S Date)" +%F)
same "the AppStream release" "$release" "${version%-*} $changelog_date"
license=$(sed -n 's/.*<project_license>\(.*\)<\/project_license>.*/\1/p' "$metainfo")
same "the copyright file's licence" "$(sed -n 's/^License: //p' "$doc/copyright")" "$license"
# Debian's format: gzip -9n keeps no file name or time (byte 3 holds the
# name flag, bytes 4 to 7 the time).
same "the changelog's gzip name flag and time" "$(od -An -tx1 -j3 -N5 "$doc/changelog.Debian.gz" | tr -d ' ')" 0000000000

# The copyright file, read by Debian's own parser of the machine-readable
# format (Lintian does not check it in a binary package): every Files
# paragraph has a copyright and a licence, and a licence that Debian does not
# ship under /usr/share/common-licenses comes with its text.
/usr/bin/python3 - "$doc/copyright" <<'EOF' || fail "the copyright file is not in Debian's machine-readable format"
import os, sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as file:
    copyright = Copyright(file, strict=True)
texts = {p.license.synopsis for p in copyright.all_license_paragraphs() if p.license.text}
paragraphs = list(copyright.all_files_paragraphs())
assert paragraphs, "no Files paragraph"
for paragraph in paragraphs:
    assert paragraph.copyright, f"{paragraph.files}: no Copyright"
    license = paragraph.license
    assert license.text or license.synopsis in texts or \
        os.path.exists(f"/usr/share/common-licenses/{license.synopsis}"), f"{paragraph.files}: no licence text"
EOF

# The desktop entry: valid, in Chinese too, and naming the window class.
desktop-file-validate "$desktop"
for key in 'Name[zh_CN]' 'Comment[zh_CN]'; do
  awk -F= -v key="$key" '$1 == key && $2 != "" { found = 1 } END { exit !found }' "$desktop" ||
    fail "the desktop entry has no $key"
done
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
same "StartupWMClass" "$wm_class" "$app_id"
appstreamcli validate --no-net "$metainfo"

# Lintian, offline; its warnings fail too. Left: the program has no manual
# page, and the changelog closes no bug of Debian's own (a package that is not
# part of Debian has none to close).
lintian --fail-on error,warning --suppress-tags no-manual-page,initial-upload-closes-no-bugs "$deb"

# Install, remove and purge with dpkg into a scratch root and database (the
# package's dependencies are this machine's, not the scratch root's): nothing
# may be left, neither files nor a package in the "rc" state.
admin=$scratch/dpkg
instdir=$scratch/instdir
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$instdir"
touch "$admin/status"
scratch_dpkg() {
  dpkg --admindir="$admin" --instdir="$instdir" --force-depends --force-not-root "$@" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; fail "dpkg $*"; }
}
status() { dpkg-query --admindir="$admin" -W -f '${db:Status-Abbrev}' tovrello 2>/dev/null || true; }
for action in --remove --purge; do
  scratch_dpkg --install "$deb"
  same "the status after install" "$(status)" "ii "
  [ -x "$instdir/usr/bin/tovrello" ] || fail "dpkg --install put no /usr/bin/tovrello"
  scratch_dpkg "$action" tovrello
  case $(status) in "" | "un ") ;; *) fail "the status after dpkg $action: '$(status)'" ;; esac
  left=$(cd "$instdir" && find . -mindepth 1)
  [ -z "$left" ] || fail "dpkg $action left: $left"
done

# The unpacked program, with a home of its own, shows its main window, whose
# class is the desktop entry's, and keeps running.
home=$scratch/home
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo LIBGL_ALWAYS_SOFTWARE=1
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
xvfb-run -a -s '-screen 0 1600x1200x24' sh -c '
  "$1" >"$2/stdout" 2>"$2/stderr" &
  program=$!
  window=
  for _ in $(seq 600); do
    kill -0 "$program" 2>/dev/null || break
    window=$(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"Tovrello\".*/\1/p" | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  # Still running a while after the window showed: the page loaded without a fatal error.
  [ -n "$window" ] && xprop -id "$window" WM_CLASS >"$2/wm_class" && sleep 3
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program"; status=$?
    echo "the program exited with status $status" >&2; cat "$2/stderr" >&2; exit 1
  fi
  { kill "$program"; wait "$program"; } 2>/dev/null || true
  [ -n "$window" ] || { echo "no window titled Tovrello" >&2; cat "$2/stderr" >&2; exit 1; }
' sh "$root/usr/bin/tovrello" "$scratch" || fail "starting the unpacked program"
same "the main window's class" "$(cat "$scratch/wm_class")" "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\""
echo "package ok: $(basename "$deb")"
