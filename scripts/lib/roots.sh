# shellcheck shell=bash
# Roots of other Debian releases, made with mmdebstrap from Debian's archive,
# where Belmora is built with that release's compiler and Qt and its desktop
# suites run on that release's compositors and wine.
#
#   source scripts/lib/roots.sh
#   root_ensure RELEASE       makes the root of RELEASE, or keeps the one made for the
#                             same package list; prints where it is
#   root_sync RELEASE [NAME]  copies this checkout (its files, .git included) to
#                             /src/NAME inside the root (default belmora), keeping the
#                             build folders there
#   root_run RELEASE CMD...   runs CMD inside the root, as root, in a mount namespace of
#                             its own: /proc, /sys, /dev, /dev/pts and /dev/shm bound in,
#                             a fresh /tmp, and the root bound onto itself (unshare
#                             inside it needs its / to be a mount point). Nothing stays
#                             mounted once CMD ends.
#
# A root holds every package ./scripts/test.sh needs on its release (as a fresh
# machine of that release would after the script's install step), git and npm.
# Roots live in BELMORA_ROOTS (default /var/cache/belmora/roots), one folder
# a release; RELEASE/.belmora-root names the package list it was made with, and
# a root is made again when that list changes.

_roots_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=packages.sh
source "$_roots_dir/packages.sh"

BELMORA_ROOTS=${BELMORA_ROOTS:-/var/cache/belmora/roots}
# Made again when how a root is made changes.
_ROOTS_RECIPE=1

root_path() { echo "$BELMORA_ROOTS/$1"; }

_root_packages() {
    { packages_list "$1"; printf '%s\n' git npm; } | sort -u
}

# What a root was made from: the recipe and the package list.
_root_stamp() {
    { echo "recipe $_ROOTS_RECIPE"; _root_packages "$1"; } | sha256sum | cut -d' ' -f1
}

# The host's Debian mirror, where it has one; mmdebstrap takes its own default otherwise.
_root_mirror() {
    apt-get indextargets --format '$(REPO_URI)' 2>/dev/null | grep -m1 -E '/debian/?$' || true
}

root_ensure() {
    local release=$1 dir stamp
    dir=$(root_path "$release")
    stamp=$(_root_stamp "$release")
    if [[ -f $dir/.belmora-root && $(cat "$dir/.belmora-root") == "$stamp" ]]; then
        echo "$dir"
        return 0
    fi
    ensure_packages "${ROOT_PACKAGES[@]}" >&2 || return
    echo "roots: making the root of $release in $dir (its packages from Debian's archive)" >&2
    mkdir -p "$BELMORA_ROOTS"
    rm -rf "$dir.new"
    local mirror
    mirror=$(_root_mirror)
    local -a packages
    mapfile -t packages < <(_root_packages "$release")
    local IFS=,
    # The archive may be a fixed snapshot whose Release files have expired.
    mmdebstrap --variant=apt --include="${packages[*]}" \
        --aptopt='Acquire::Check-Valid-Until "false"' \
        --aptopt='APT::Install-Recommends "false"' \
        "$release" "$dir.new" ${mirror:+"deb $mirror $release main"} >"$BELMORA_ROOTS/$release.log" 2>&1 || {
        echo "roots: mmdebstrap failed for $release; the last lines of $BELMORA_ROOTS/$release.log:" >&2
        tail -n 20 "$BELMORA_ROOTS/$release.log" >&2
        rm -rf "$dir.new"
        return 1
    }
    unset IFS
    echo "$stamp" >"$dir.new/.belmora-root"
    rm -rf "$dir"
    mv "$dir.new" "$dir"
    echo "$dir"
}

root_sync() {
    local release=$1 dst src
    dst=$(root_path "$release")/src/${2:-belmora}
    src=$(cd "$_roots_dir/../.." && pwd)
    mkdir -p "$dst"
    # The checkout's own files (committed or not, but not ignored) and .git; the
    # build folders inside the root stay, so that a second run builds only what changed.
    find "$dst" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
    (cd "$src" && { git ls-files -z --cached --others --exclude-standard; printf '.git\0'; }) |
        tar -C "$src" --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -C "$dst" -xf -
    # A worktree's .git is a file naming a folder of the main checkout, which
    # the root does not have: the copy gets a repository of its own, a clone
    # on the same commit, its index that commit (what is not committed shows as
    # changed, as it does here).
    if [[ -f $src/.git ]]; then
        rm -rf "$dst/.git" "$dst/.git-clone"
        git clone -q --no-checkout --no-hardlinks "$src" "$dst/.git-clone" &&
            mv "$dst/.git-clone/.git" "$dst/.git" && rm -rf "$dst/.git-clone" &&
            git -C "$dst" reset -q "$(git -C "$src" rev-parse HEAD)" ||
            { echo "roots: could not give $dst a repository of its own" >&2; return 1; }
    fi
}

root_run() {
    local release=$1 dir
    shift
    dir=$(root_path "$release")
    [[ -f $dir/.belmora-root ]] || { echo "roots: no root of $release (root_ensure makes it)" >&2; return 1; }
    unshare --mount --propagation private -- /bin/bash -c '
        set -e
        r=$1
        shift
        mount --bind "$r" "$r"
        mount --bind /proc "$r/proc"
        mount --rbind /sys "$r/sys"
        mount --bind /dev "$r/dev"
        mount --bind /dev/pts "$r/dev/pts"
        mount --bind /dev/shm "$r/dev/shm"
        mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
        exec chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" "$@"
    ' root_run "$dir" "$@"
}
