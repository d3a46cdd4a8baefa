# What the window benchmarks source from the repository's root: the window
# tests' helpers (releases, nginx on loopback, the X session, the launcher),
# and bench_session NAME, which makes bench/work/NAME the empty work folder $T
# and stops the launcher, the X session and nginx on exit (the folder stays,
# for a look at the runs). LAUNCHER_SOURCE_DIR and LAUNCHER_BINARY_DIR are set first.
here=$LAUNCHER_SOURCE_DIR/tests/e2e
source "$here/lib/window-session.sh"

bench_session() {
  T=$LAUNCHER_SOURCE_DIR/bench/work/$1
  rm -rf "$T"
  mkdir -p "$T"
  trap 'launcher_stop; x_stop; nginx_stop' EXIT
}
