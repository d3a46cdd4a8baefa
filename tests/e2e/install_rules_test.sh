#!/usr/bin/env bash
# `cmake --install` of the launcher and the admin tool as separate components:
# program, menu entry (valid for desktop-file-validate), AppStream metainfo
# (valid for appstreamcli), the icon in the hicolor theme at every size
# (square PNGs of that size), man pages and the Debian changelog and
# copyright, all named after the bundle's package keys.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/build-test.sh"
B=$LAUNCHER_BINARY_DIR
pkg=$(sed -n 's/^set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME "\(.*\)")$/\1/p' "$B/CPackConfig.cmake")
[[ -n $pkg ]] || pkg=launcher

DESTDIR="$T/player" cmake --install "$B" --component launcher --prefix /usr >"$T/install.log"
DESTDIR="$T/admin" cmake --install "$B" --component admin --prefix /usr >>"$T/install.log"
P="$T/player/usr"
A="$T/admin/usr"

# The launcher's component holds no admin tool, and the other way round.
[[ -x $P/bin/$pkg ]] || fail "no $pkg program: $(cat "$T/install.log")"
[[ -x $A/bin/$pkg-admin ]] || fail "no $pkg-admin program"
[[ ! -e $P/bin/$pkg-admin && ! -e $A/bin/$pkg ]] || fail "the components overlap"
[[ $("$P/bin/$pkg" --version) == *" launcher "* ]] || fail "the installed program: $("$P/bin/$pkg" --version)"

desktop=("$P"/share/applications/*.desktop)
[[ ${#desktop[@]} == 1 && -f ${desktop[0]} ]] || fail "expected one menu entry: ${desktop[*]}"
desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate: ${desktop[0]}"
grep -qx "Exec=$pkg" "${desktop[0]}" || fail "the menu entry runs something else"
grep -qx "Icon=$pkg" "${desktop[0]}" || fail "the menu entry shows another icon"
id=$(basename "${desktop[0]}" .desktop)
meta="$P/share/metainfo/$id.metainfo.xml"
[[ -f $meta ]] || fail "no metainfo $meta"
appstreamcli validate --no-net "$meta" >"$T/appstream.txt" 2>&1 || fail "appstreamcli: $(cat "$T/appstream.txt")"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "the metainfo names another menu entry"

for size in 16 22 24 32 48 64 128 256; do
  icon="$P/share/icons/hicolor/${size}x${size}/apps/$pkg.png"
  [[ -f $icon ]] || fail "no icon at $size"
  [[ $(identify -format '%m %wx%h' "$icon") == "PNG ${size}x${size}" ]] ||
    fail "icon $size: $(identify "$icon")"
done

for man in "$P/share/man/man1/$pkg.1.gz" "$A/share/man/man1/$pkg-admin.1.gz"; do
  [[ -f $man ]] || fail "no man page $man"
  zcat "$man" | head -1 | grep -q '^\.TH ' || fail "$man is no man page"
done
for d in "$P/share/doc/$pkg" "$A/share/doc/$pkg-admin"; do
  zcat "$d/changelog.gz" | head -1 | grep -q "^$pkg ([0-9.]*) " || fail "$d/changelog.gz"
  grep -q '^Copyright: ' "$d/copyright" || fail "$d/copyright"
done
echo "install rules test: ok"
