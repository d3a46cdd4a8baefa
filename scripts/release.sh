#!/usr/bin/env bash
# One command from a project bundle to what players and mirrors get: builds
# the Release launcher for Linux and Windows with the bundle, packages it (a
# .deb when the build can make one, the Windows installer), signs the Windows
# programs and the installer, and publishes the launcher updates (and, with
# --game, a game release) into a release folder.
#
#   scripts/release.sh --bundle BUNDLE --key manifest.key --out DIR
#       [--game GAME_DIR --game-version TEXT [--sequence N|next] [--keep N] [--mandatory]]
#       [--changelog TEXT] [--cert CERT --sign-key KEY | --pkcs12 FILE] [--pass-file FILE]
#       [--timestamp URL] [--unsigned] [--windows-deps DIR] [--build-root DIR] [--jobs N]
#       [--no-linux] [--no-windows]
#
# DIR/mirror is the folder to upload to every mirror (README, "Uploading to
# mirrors"); DIR/packages holds the installer, the .deb packages and the
# signed programs. Signing options may also come from the environment
# (LAUNCHER_SIGN_CERT, LAUNCHER_SIGN_KEY, LAUNCHER_SIGN_PKCS12,
# LAUNCHER_SIGN_PASS_FILE, LAUNCHER_SIGN_TIMESTAMP); without a certificate the
# Windows files stay unsigned only with --unsigned.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bundle="" key="" out="" game="" game_version="" sequence="" keep="" mandatory=0 changelog=""
unsigned=0 deps="$src/build-windows/deps" root="$src/build-release" jobs=6 linux=1 windows=1
die() { echo "release: $*" >&2; exit 2; }
step() { echo "== $*"; }
while (($#)); do
  case $1 in
    --bundle) bundle=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --game) game=${2:?}; shift 2 ;;
    --game-version) game_version=${2:?}; shift 2 ;;
    --sequence) sequence=${2:?}; shift 2 ;;
    --keep) keep=${2:?}; shift 2 ;;
    --mandatory) mandatory=1; shift ;;
    --changelog) changelog=${2:?}; shift 2 ;;
    --cert) export LAUNCHER_SIGN_CERT=${2:?}; shift 2 ;;
    --sign-key) export LAUNCHER_SIGN_KEY=${2:?}; shift 2 ;;
    --pkcs12) export LAUNCHER_SIGN_PKCS12=${2:?}; shift 2 ;;
    --pass-file) export LAUNCHER_SIGN_PASS_FILE=${2:?}; shift 2 ;;
    --timestamp) export LAUNCHER_SIGN_TIMESTAMP=${2:?}; shift 2 ;;
    --unsigned) unsigned=1; shift ;;
    --windows-deps) deps=${2:?}; shift 2 ;;
    --build-root) root=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --no-linux) linux=0; shift ;;
    --no-windows) windows=0; shift ;;
    *) die "unknown argument $1" ;;
  esac
done
[[ -n $bundle && -n $key && -n $out ]] || die "--bundle, --key and --out are needed"
[[ -f $bundle ]] || die "no bundle $bundle"
[[ -f $key ]] || die "no signing key $key"
[[ -z $game || -n $game_version ]] || die "--game needs --game-version"
bundle=$(realpath "$bundle") key=$(realpath "$key")
mkdir -p "$out"
out=$(realpath "$out")
mirror=$out/mirror packages=$out/packages
mkdir -p "$mirror" "$packages"
version=$(sed -n 's/^updater_version[[:space:]]*=[[:space:]]*"\(.*\)"[[:space:]]*$/\1/p' "$bundle" | head -1)
[[ -n $version ]] || die "the bundle names no updater_version"
signing=0
if [[ -n ${LAUNCHER_SIGN_PKCS12:-} || (-n ${LAUNCHER_SIGN_CERT:-} && -n ${LAUNCHER_SIGN_KEY:-}) ]]; then
  signing=1
elif ((windows && !unsigned)); then
  die "no code-signing certificate (--cert and --sign-key, or --pkcs12); --unsigned publishes unsigned Windows files"
fi

# The admin tool of the Linux build publishes for both platforms.
linux_build=$root/linux
if ((linux)) || [[ ! -x $linux_build/launcher-admin ]]; then
  step "Linux build (Release) with $bundle"
  cmake -S "$src" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUNDLE="$bundle" \
    -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
  targets=(launcher-admin)
  ((linux)) && targets+=(launcher)
  cmake --build "$linux_build" -j "$jobs" --target "${targets[@]}"
fi
admin=$linux_build/launcher-admin

if ((linux)); then
  cp "$linux_build/launcher" "$packages/launcher"
  if [[ -f $linux_build/CPackConfig.cmake ]] && grep -q 'DEB' "$linux_build/CPackConfig.cmake"; then
    step "Linux packages (cpack -G DEB)"
    cmake --build "$linux_build" -j "$jobs"
    (cd "$linux_build" && cpack -G DEB -B "$linux_build/packages") >/dev/null
    find "$linux_build/packages" -maxdepth 1 -name '*.deb' -exec cp {} "$packages/" \;
  else
    echo "release: this build makes no .deb (no CPack DEB rules); the Linux program is in $packages/launcher"
  fi
fi

if ((windows)); then
  step "Windows build (Release, mingw-w64) with $bundle"
  [[ -f $deps/prefix/lib/libcurl.a ]] || bash "$src/scripts/windows-deps.sh" "$deps"
  win_build=$root/windows
  cmake -S "$src" -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUNDLE="$bundle" -DLAUNCHER_BUILD_GUI=ON \
    -DLAUNCHER_WINDOWS_DEPS="$deps/prefix" -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
  cmake --build "$win_build" -j "$jobs" --target launcher launcher-admin
  [[ -f $win_build/launcher.exe ]] || die "no launcher.exe was built (is the WebView2 SDK in $deps?)"
  win=$packages/windows
  rm -rf "$win"
  mkdir -p "$win"
  cp "$win_build/launcher.exe" "$win_build/launcher-admin.exe" "$win/"
  [[ ! -f $win_build/WebView2Loader.dll ]] || cp "$win_build/WebView2Loader.dll" "$win/"
  if ((signing)); then
    step "Signing launcher.exe and launcher-admin.exe"
    bash "$src/scripts/sign-windows.sh" "$win/launcher.exe" "$win/launcher-admin.exe"
  fi
  step "Windows installer"
  setup=$packages/$(basename "$bundle" .toml)-$version-setup.exe
  bash "$src/scripts/make-windows-installer.sh" --build "$win" --bundle "$bundle" --out "$setup"
  ((signing)) && bash "$src/scripts/sign-windows.sh" "$setup"
fi

# The game files first, then the launcher updates, so no launcher is offered
# before the release it expects is on the mirror.
if [[ -n $game ]]; then
  step "Game release $game_version"
  args=(publish --game "$game" --out "$mirror" --key "$key" --version "$game_version")
  [[ -z $sequence ]] || args+=(--sequence "$sequence")
  [[ -z $keep ]] || args+=(--keep "$keep")
  ((mandatory)) && args+=(--mandatory)
  "$admin" "${args[@]}"
fi
if ((linux)); then
  step "Launcher update $version for Linux"
  "$admin" publish-launcher --release "$mirror" --key "$key" --exe "$packages/launcher" --platform linux \
    --version "$version" --changelog "$changelog"
fi
if ((windows)); then
  step "Launcher update $version for Windows (the signed program)"
  "$admin" publish-launcher --release "$mirror" --key "$key" --exe "$win/launcher.exe" --platform windows \
    --version "$version" --changelog "$changelog"
fi
if [[ -n $game ]]; then
  "$admin" verify --source "$mirror" --key "$("$admin" key public --key "$key")"
fi
step "Done: upload $mirror to every mirror (files first, game/manifest.json last); packages in $packages"
