# A clean Debian 12 root for package tests, made once with debootstrap and
# kept as a tarball; every test unpacks a fresh copy of it.
#   debian_mirror            prints the first Debian archive the host's apt names
#   debian_root_tarball DIR  makes DIR/debian-12-minbase.tar (once), prints its path
#   debian_root_new TAR DIR  unpacks a fresh root into DIR, sets up its apt sources
#   debian_root_mount DIR    mounts /proc, /sys, /dev, /dev/shm, /tmp/.X11-unix (undone by debian_root_umount)

debian_mirror() {
  local m=""
  if [[ -f /etc/apt/sources.list ]]; then
    m=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  if [[ -z $m ]]; then
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      m=$(awk '$1 == "URIs:" && $2 ~ /\/debian\/?$/ { print $2; exit }' "$f")
      [[ -n $m ]] && break
    done
  fi
  echo "${m:-http://deb.debian.org/debian}"
}

debian_root_tarball() {
  local dir=$1 tar="$1/debian-12-minbase.tar"
  if [[ ! -s $tar ]]; then
    mkdir -p "$dir"
    local tmp="$dir/debootstrap.tmp"
    rm -rf "$tmp"
    debootstrap --variant=minbase bookworm "$tmp" "$(debian_mirror)" >"$dir/debootstrap.log" 2>&1 || {
      tail -20 "$dir/debootstrap.log" >&2
      rm -rf "$tmp"
      return 1
    }
    tar -C "$tmp" -cf "$tar.part" . && mv "$tar.part" "$tar"
    rm -rf "$tmp"
  fi
  echo "$tar"
}

debian_root_new() {
  local tar=$1 root=$2
  rm -rf "$root"
  mkdir -p "$root"
  tar -C "$root" -xf "$tar"
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$(debian_mirror)" "$(debian_mirror)" \
    >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

DEBIAN_ROOT_MOUNTS=()
debian_root_mount() {
  local root=$1
  mount -t proc proc "$root/proc" && DEBIAN_ROOT_MOUNTS+=("$root/proc")
  mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys" && DEBIAN_ROOT_MOUNTS+=("$root/sys")
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && DEBIAN_ROOT_MOUNTS+=("$root/dev")
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && DEBIAN_ROOT_MOUNTS+=("$root/tmp/.X11-unix")
}

debian_root_umount() {
  local i
  for ((i = ${#DEBIAN_ROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
    umount -R "${DEBIAN_ROOT_MOUNTS[i]}" 2>/dev/null || umount -lR "${DEBIAN_ROOT_MOUNTS[i]}" 2>/dev/null || true
  done
  DEBIAN_ROOT_MOUNTS=()
}
