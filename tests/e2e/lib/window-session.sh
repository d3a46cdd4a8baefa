# What every test of the real launcher window sources: the folders of the
# sources and the build (from ctest's environment, else beside this folder),
# releases, nginx on loopback, the X session and the launcher's helpers.
# The test sets `here` to its own folder first.
: "${LAUNCHER_SOURCE_DIR:=$(cd "$here/../.." && pwd)}"
: "${LAUNCHER_BINARY_DIR:=$LAUNCHER_SOURCE_DIR/build}"
source "$here/lib/release.sh"
source "$LAUNCHER_SOURCE_DIR/scripts/lib/nginx-serve.sh"
source "$here/lib/xsession.sh"
source "$here/lib/launcher.sh"
