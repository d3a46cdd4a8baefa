#!/usr/bin/env bash
# A project's own look and package names without editing the source tree: a
# configure with LAUNCHER_LOGO, LAUNCHER_BACKGROUND (and then LAUNCHER_ICON)
# and a bundle with the package keys compiles those images into the program's
# resources, makes the square icon from the logo (or from the given icon) and
# names the packages, the menu entry and the metainfo after the bundle; a
# package name Debian would refuse stops the configure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/build-test.sh"
# A wide red logo, a background and an icon, each with a text of its own inside.
convert -size 200x100 xc:'#ff0000' -set comment logo-mark-7f3a PNG32:"$T/logo.png"
convert -size 320x200 gradient:'#102030'-'#304050' -set comment background-mark-9c1e "$T/background.jpg"
convert -size 300x300 xc:'#00ff00' -set comment icon-mark-44d2 PNG32:"$T/icon.png"
cat >"$T/bundle.toml" <<'TOML'
updater_version = "2.3.4"
project_name = "Kestrel Isles"
site_url = "https://kestrel-isles.example"
package_name = "kestrel-launcher"
package_maintainer = "Kestrel Studio <builds@kestrel-isles.example>"
package_app_id = "example.kestrel_isles.Launcher"

[links]
package_name = "not-this-one"
TOML

configure() {
  cmake -S "$LAUNCHER_SOURCE_DIR" -B "$T/b" -G Ninja -DLAUNCHER_BUILD_TESTS=OFF \
    -DLAUNCHER_BUNDLE="$T/bundle.toml" "$@" >"$T/configure.log" 2>&1
}
pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }

configure -DLAUNCHER_LOGO="$T/logo.png" -DLAUNCHER_BACKGROUND="$T/background.jpg" ||
  fail "configure: $(tail -20 "$T/configure.log")"
cmake --build "$T/b" --target launcher_resources >"$T/build.log" 2>&1 || fail "build: $(tail -20 "$T/build.log")"
lib="$T/b/liblauncher_resources.a"
for mark in logo-mark-7f3a background-mark-9c1e; do
  grep -aq "$mark" "$lib" || fail "$mark is not in the program's resources"
done
# The icon from the logo: square, the logo in the middle, transparent above and below.
icon="$T/b/branding/icon/256.png"
[[ $(identify -format '%wx%h' "$icon") == 256x256 ]] || fail "icon: $(identify "$icon")"
[[ $(pixel "$icon" 128,128) == "srgba(255,0,0,1)" ]] || fail "the icon's middle: $(pixel "$icon" 128,128)"
[[ $(pixel "$icon" 128,10) == "srgba(0,0,0,0)" || $(pixel "$icon" 128,10) == "none" ]] ||
  fail "the icon's top is not transparent: $(pixel "$icon" 128,10)"
grep -q 'set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME "kestrel-launcher")' "$T/b/CPackConfig.cmake" ||
  fail "package name: $(grep PACKAGE_NAME "$T/b/CPackConfig.cmake")"
grep -q 'set(CPACK_DEBIAN_ADMIN_PACKAGE_NAME "kestrel-launcher-admin")' "$T/b/CPackConfig.cmake" || fail "admin package name"
grep -q 'set(CPACK_PACKAGE_VERSION "2.3.4")' "$T/b/CPackConfig.cmake" || fail "package version"
grep -q 'set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrel Studio <builds@kestrel-isles.example>")' "$T/b/CPackConfig.cmake" ||
  fail "maintainer"
entry="$T/b/packaging/example.kestrel_isles.Launcher.desktop"
grep -qx 'Name=Kestrel Isles' "$entry" && grep -qx 'Exec=kestrel-launcher' "$entry" || fail "menu entry: $(cat "$entry")"
grep -q '<release version="2.3.4"' "$T/b/packaging/example.kestrel_isles.Launcher.metainfo.xml" || fail "metainfo release"

# A project icon instead of the logo; the icon is made again.
configure -DLAUNCHER_ICON="$T/icon.png" || fail "configure with an icon: $(tail -20 "$T/configure.log")"
[[ $(pixel "$icon" 10,10) == "srgba(0,255,0,1)" ]] || fail "the given icon is not used: $(pixel "$icon" 10,10)"
cmake --build "$T/b" --target launcher_resources >"$T/build.log" 2>&1 || fail "build: $(tail -20 "$T/build.log")"

# A name Debian refuses.
sed -i 's/^package_name = "kestrel-launcher"/package_name = "Kestrel Launcher"/' "$T/bundle.toml"
configure && fail "a package name with capitals and a blank was accepted"
grep -q 'package_name "Kestrel Launcher" is no' "$T/configure.log" ||
  fail "configure said: $(grep -A3 'CMake Error' "$T/configure.log")"
echo "branding test: ok"
