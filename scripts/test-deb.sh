#!/usr/bin/env bash
# The Debian packages as a player's machine sees them: a plain configure (the
# build type defaults to Release), `cpack -G DEB`, lintian without errors, then
# `apt-get install ./launcher_*.deb` into a clean Debian 12 root (debootstrap,
# kept as a tarball under the build folder for the next run) that pulls the
# dependencies from the host's Debian mirror, and the installed launcher started
# inside that root, its window on an Xvfb display of the host (screenshot in
# build-deb/deb-test/window.png). Needs root (chroot, mounts).
#   LAUNCHER_DEB_BUILD  the build folder (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
B=${LAUNCHER_DEB_BUILD:-build-deb}
mkdir -p "$B"
B=$(cd "$B" && pwd)
out="$B/deb-test"
jobs=$(nproc)
((jobs > 6)) && jobs=6
source scripts/lib/debian-root.sh
here="$src/tests/e2e"
source tests/e2e/lib/xsession.sh

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
t0=$(date +%s)
step() { echo "== deb: $* ($(($(date +%s) - t0)) s)"; }

root="$B/debian-root/root"
launcher_pgid=""
cleanup() {
  if [[ -n $launcher_pgid ]]; then
    kill -- "-$launcher_pgid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 -- "-$launcher_pgid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$launcher_pgid" 2>/dev/null || true
  fi
  x_stop
  debian_root_umount
  # Only once nothing is mounted inside it.
  if [[ -d $root ]] && ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT

step "configure and build (no build type given)"
cmake -S . -B "$B" -G Ninja -DLAUNCHER_WERROR=ON -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_SELF_UPDATE=OFF >"$B/configure.log"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$B/CMakeCache.txt" || fail "the build type is not Release by default"
! grep -q "without its font faces" "$B/configure.log" || fail "the page would ship without its fonts: run npm ci"
cmake --build "$B" -j "$jobs" >"$B/build.log" || { tail -30 "$B/build.log"; fail "build"; }

step "cpack -G DEB"
rm -f "$B"/*.deb
(cd "$B" && cpack -G DEB >"$B/cpack.log") || { tail -30 "$B/cpack.log"; fail "cpack"; }
debs=("$B"/*.deb)
launcher_deb=$(ls "$B"/*.deb | grep -v -- '-admin_' | head -1)
admin_deb=$(ls "$B"/*-admin_*.deb | head -1)
[[ -f $launcher_deb && -f $admin_deb ]] || fail "expected a launcher and an admin package: ${debs[*]}"
echo "packages: $(basename "$launcher_deb") $(du -k "$launcher_deb" | cut -f1) KiB, $(basename "$admin_deb") $(du -k "$admin_deb" | cut -f1) KiB"
pkg=$(dpkg-deb -f "$launcher_deb" Package)
dpkg-deb -f "$launcher_deb" Depends | grep -q 'libwebkit2gtk-4.1-0' ||
  fail "the launcher does not depend on WebKitGTK: $(dpkg-deb -f "$launcher_deb" Depends)"
launcher_files=$(dpkg-deb -c "$launcher_deb")
admin_files=$(dpkg-deb -c "$admin_deb")
grep -q "/usr/bin/$pkg-admin" <<<"$launcher_files" && fail "the admin tool is in the launcher package"
grep -q "/usr/bin/$pkg-admin$" <<<"$admin_files" || fail "no admin tool in $(basename "$admin_deb")"

step "lintian"
lintian --fail-on error --display-level ">=warning" "$launcher_deb" "$admin_deb" >"$B/lintian.txt" 2>&1 ||
  { cat "$B/lintian.txt"; fail "lintian reports errors"; }
cat "$B/lintian.txt"

step "clean Debian 12 root"
tar=$(debian_root_tarball "$B/debian-root")
debian_root_new "$tar" "$root"
mkdir -p "$B/debian-root/apt-archives/partial" "$root/var/cache/apt/archives"
mount --bind "$B/debian-root/apt-archives" "$root/var/cache/apt/archives"
DEBIAN_ROOT_MOUNTS+=("$root/var/cache/apt/archives")
debian_root_mount "$root"
cp "$launcher_deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "apt-get install ./$(basename "$launcher_deb")"
in_root apt-get update -qq >"$B/apt.log" 2>&1 || { tail "$B/apt.log"; fail "apt-get update in the root"; }
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./$(basename "$launcher_deb")" \
  >>"$B/apt.log" 2>&1 || { tail -30 "$B/apt.log"; fail "apt-get install in the root"; }
echo "installed in the root: $(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l) packages"
[[ $(in_root "/usr/bin/$pkg" --version) == *" launcher "* ]] || fail "the installed launcher's --version"
in_root dpkg -L "$pkg" >"$out.files" 2>&1 || true
for f in "/usr/share/applications/" "/usr/share/metainfo/" "/usr/share/icons/hicolor/256x256/apps/$pkg.png" \
         "/usr/share/man/man1/$pkg.1.gz"; do
  grep -q "^$f" "$out.files" || fail "the installed package lacks $f"
done

step "the installed launcher's window"
rm -rf "$out" && mkdir -p "$out"
x_start 1600x1000
title=$(sed -n 's/^Name=//p' "$root"/usr/share/applications/*.desktop | head -1)
mkdir -p "$root/home/player/Desktop" "$root/home/player/work" "$root/tmp/runtime"
chmod 700 "$root/tmp/runtime"
setsid chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/player LANG=C.UTF-8 DISPLAY="$DISPLAY" \
  XDG_RUNTIME_DIR=/tmp/runtime NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 \
  sh -c "cd /home/player/work && exec /usr/bin/$pkg" >"$out/launcher.log" 2>&1 &
launcher_pgid=$!
wid=$(x_window "$title" 90) || { tail -30 "$out/launcher.log"; fail "no window titled \"$title\""; }
sleep 3  # the page's first frames
x_shot "$out/window.png"
colors=$(convert "$out/window.png" -format '%k' info:)
((colors > 200)) || fail "the window shows no page ($colors colours in $out/window.png)"
shortcut="$root/home/player/Desktop/$title.desktop"
[[ -x $shortcut ]] || fail "no desktop shortcut named \"$title\": $(ls "$root/home/player/Desktop/")"
grep -qx "Exec=/usr/bin/$pkg" "$shortcut" || fail "the shortcut runs: $(grep Exec "$shortcut")"
# The package's build leaves the launcher's updates to the package manager.
grep -q "Самообновление отключено в этой сборке" "$out/launcher.log" ||
  fail "the packaged launcher did not leave its updates to the package manager: $out/launcher.log"
echo "window $wid titled \"$title\", $colors colours: $out/window.png"
step "done"
