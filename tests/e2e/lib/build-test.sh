# What the tests of the build itself (programs, install rules, configure
# options) source: the folders of the sources and the build (from ctest's
# environment, else beside this folder), fail, and a temporary folder $T
# removed on exit. The test sets `here` to its own folder first.
: "${LAUNCHER_SOURCE_DIR:=$(cd "$here/../.." && pwd)}"
: "${LAUNCHER_BINARY_DIR:=$LAUNCHER_SOURCE_DIR/build}"
source "$here/lib/release.sh"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
