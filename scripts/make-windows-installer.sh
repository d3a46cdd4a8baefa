#!/usr/bin/env bash
# The player's installer of the Windows launcher, made with NSIS (64-bit stub).
#
#   scripts/make-windows-installer.sh --build DIR --bundle BUNDLE --out SETUP.exe
#                                     [--with-admin] [--publisher TEXT] [--config FILE]
#
# DIR holds launcher.exe (signed already, when it is to be signed) and, for a
# program with the window, WebView2Loader.dll, which the program loads from
# its own folder; it goes into the installer when it is there. --with-admin
# ships launcher-admin.exe too (for test and staff machines; players do not
# need it). --config installs FILE as config.toml beside the program (the
# shortcuts start it in that folder). The project's name and version come from BUNDLE (`project_name`,
# `updater_version`).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="" bundle="" out="" with_admin=0 publisher="" config=""
die() { echo "make-windows-installer: $*" >&2; exit 2; }
while (($#)); do
  case $1 in
    --build) build=${2:?}; shift 2 ;;
    --bundle) bundle=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --with-admin) with_admin=1; shift ;;
    --publisher) publisher=${2:?}; shift 2 ;;
    --config) config=${2:?}; shift 2 ;;
    *) die "unknown argument $1" ;;
  esac
done
[[ -n $build && -n $bundle && -n $out ]] || die "--build, --bundle and --out are needed"
[[ -f $build/launcher.exe ]] || die "no launcher.exe in $build"
[[ -f $bundle ]] || die "no bundle $bundle"
command -v makensis >/dev/null || die "makensis is not installed (apt-get install nsis)"

# bundle_value KEY: the text of a top-level `KEY = "..."` line of the bundle.
bundle_value() { sed -n "s/^$1[[:space:]]*=[[:space:]]*\"\\(.*\\)\"[[:space:]]*\$/\\1/p" "$bundle" | head -1; }
name=$(bundle_value project_name)
version=$(bundle_value updater_version)
site=$(bundle_value site_url)
[[ -n $name ]] || die "the bundle names no project_name"
[[ -n $version ]] || die "the bundle names no updater_version"
# The uninstall entry's key: the name in letters, digits and hyphens.
id=$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '-' | sed 's/--*/-/g; s/^-//; s/-$//')
[[ -n $id ]] || id=GameLauncher

# makensis reads Windows paths through a folder of its own.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/launcher.exe" "$stage/"
defs=(-DPROJECT_NAME="$name" -DPROJECT_ID="$id" -DVERSION="$version" -DSOURCE_DIR="$stage"
  -DOUT_FILE="$stage/setup.exe" -DPUBLISHER="${publisher:-$name}")
[[ -z $site ]] || defs+=(-DSITE_URL="$site")
if [[ -f $build/WebView2Loader.dll ]]; then
  cp "$build/WebView2Loader.dll" "$stage/"
  defs+=(-DWITH_LOADER)
fi
if [[ -n $config ]]; then
  [[ -f $config ]] || die "no configuration $config"
  cp "$config" "$stage/config.toml"
  defs+=(-DWITH_CONFIG)
fi
if ((with_admin)); then
  [[ -f $build/launcher-admin.exe ]] || die "no launcher-admin.exe in $build"
  cp "$build/launcher-admin.exe" "$stage/"
  defs+=(-DWITH_ADMIN)
fi
makensis -V2 -NOCD "${defs[@]}" "$here/packaging/windows/installer.nsi" >"$stage/makensis.log" 2>&1 ||
  { cat "$stage/makensis.log" >&2; die "makensis failed"; }
mkdir -p "$(dirname "$out")"
mv "$stage/setup.exe" "$out"
echo "installer $out ($name $version)"
