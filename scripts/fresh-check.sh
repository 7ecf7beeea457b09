#!/usr/bin/env bash
# Proves the set-up on a machine that has nothing: a minimal Debian 12 root made by debootstrap,
# a clone of the committed main copied into it, and there, as root:
#   1. scripts/install-deps.sh            4. scripts/package.sh (the .deb, lintian)
#   2. ./test.sh (or --quick: build and   5. the .deb installed with apt-get into a second fresh
#      the g++ suite only)                   root: kestra --help, kestra identify against
#   3. ./run.sh's start under Xvfb: the      kestra-sim, the window under Xvfb showing the
#      window shows the simulator's          simulator's identification, then removed again
#      identification
# Each step prints its result and time; any failure fails the script; whatever was mounted is
# unmounted. Needs root (debootstrap, chroot, mounts) and about 5 GB in FRESH_DIR (default
# /var/tmp/kestra-fresh). The minimal root is kept there as a tarball, so later runs download
# only the packages. Screenshots land in FRESH_DIR/shots/. Not part of ./test.sh.
#   scripts/fresh-check.sh [--quick] [--no-package]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
quick=0 package=1
for a in "$@"; do
    case $a in
    --quick) quick=1 ;;
    --no-package) package=0 ;;
    *)
        echo "usage: $0 [--quick] [--no-package]" >&2
        exit 1
        ;;
    esac
done
[ "$(id -u)" -eq 0 ] || {
    echo "fresh-check: needs root (debootstrap, chroot and mounts)" >&2
    exit 1
}
fresh=${FRESH_DIR:-/var/tmp/kestra-fresh}
mkdir -p "$fresh/shots"
pristine=$fresh/bookworm-minbase.tar
mounted=()

# The mirror apt uses here, so the root fetches from the same place.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null |
    head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' \
    /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

step_failed=0
step()
{
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    if "$@"; then
        printf '== %s: passed in %dm %02ds\n' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60))
    else
        printf '== %s: FAILED after %dm %02ds\n' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60))
        step_failed=1
        return 1
    fi
}

kill_inside()
{
    local root=$1 pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
    done
    return 0
}
unmount_all()
{
    local root
    for root in "${mounted[@]}"; do
        kill_inside "$root"
        umount -R "$root" 2>/dev/null || umount -R -l "$root" 2>/dev/null || true
    done
    mounted=()
}
trap unmount_all EXIT
trap 'exit 130' INT TERM

make_pristine()
{
    command -v debootstrap >/dev/null || {
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
            --no-install-recommends debootstrap >/dev/null
    }
    local tmp=$fresh/pristine.tmp
    rm -rf "$tmp"
    debootstrap --variant=minbase bookworm "$tmp" "$mirror" >"$fresh/debootstrap.log" 2>&1 || {
        tail -n 20 "$fresh/debootstrap.log"
        return 1
    }
    # The updates a Debian 12 installation gets, from the same mirror.
    cat >"$tmp/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
    tar -C "$tmp" -cf "$pristine.tmp" . && mv "$pristine.tmp" "$pristine"
    rm -rf "$tmp"
}

# A root from the pristine tarball, mounted for use: itself (so mount namespaces work inside),
# proc, sys, dev.
new_root()
{
    local root=$1
    rm -rf "$root"
    mkdir -p "$root"
    tar -C "$root" -xf "$pristine"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount --bind "$root" "$root"
    mounted+=("$root")
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --make-rslave "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
}
inside()
{
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb /bin/bash -c "$*"
}

# Waits up to SECONDS for a window titled TITLE on DISPLAY inside ROOT, then for the status text
# to settle, and photographs the screen into shots/NAME.png.
window_check()
{
    local root=$1 display=$2 name=$3
    local i
    for i in $(seq 60); do
        inside "$root" "DISPLAY=$display xdotool search --onlyvisible --name '^KESTRA-Duzuv' >/dev/null 2>&1" && break
        sleep 0.5
    done
    inside "$root" "DISPLAY=$display xdotool search --onlyvisible --name '^KESTRA-Duzuv' >/dev/null" || {
        echo "no window appeared"
        return 1
    }
    sleep 4
    inside "$root" "DISPLAY=$display import -window root /tmp/$name.png" &&
        cp "$root/tmp/$name.png" "$fresh/shots/$name.png"
}

# The simulator's port as the program in ROOT holds it: an established connection to it.
connected_to_sim()
{
    local root=$1 port=$2 hexport
    hexport=$(printf '%04X' "$port")
    grep -qE "^ *[0-9]+: [0-9A-F]+:[0-9A-F]{4} 0100007F:$hexport 01 " /proc/net/tcp
}

total_start=$SECONDS
echo "fresh-check: $(git -C "$repo" rev-parse --short main) of $repo, mirror $mirror"
if [ ! -s "$pristine" ]; then
    step "minimal Debian 12 root (debootstrap, kept for later runs)" make_pristine || exit 1
fi

dev=$fresh/dev-root
src=/home/dev/kestraduzuv
step "fresh root with a clone of main" eval 'new_root "$dev" &&
    git clone -q --branch main "$repo" "$dev$src"' || exit 1

step "scripts/install-deps.sh" inside "$dev" "cd $src && scripts/install-deps.sh" || exit 1
if [ $quick = 1 ]; then
    step "build and the g++ suite (--quick)" inside "$dev" \
        "cd $src && scripts/build.sh && QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure" ||
        true
else
    step "./test.sh" inside "$dev" "cd $src && ./test.sh" || true
fi

run_check()
{
    inside "$dev" "cd $src && (Xvfb :71 -screen 0 1280x1024x24 >/tmp/xvfb.log 2>&1 &) && sleep 1 &&
        (DISPLAY=:71 ./run.sh >/tmp/run.log 2>&1 &)"
    local port="" i
    for i in $(seq 600); do
        port=$(sed -n 's/^Simulated sensor on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dev/tmp/run.log" 2>/dev/null)
        [ -n "$port" ] && break
        sleep 0.5
    done
    [ -n "$port" ] || {
        echo "run.sh did not start the simulator:"
        tail -n 20 "$dev/tmp/run.log"
        return 1
    }
    window_check "$dev" :71 run || return 1
    connected_to_sim "$dev" "$port" || {
        echo "the window is not connected to the simulator"
        return 1
    }
    echo "screenshot: $fresh/shots/run.png"
}
step "./run.sh under Xvfb" run_check || true
kill_inside "$dev"

if [ $package = 1 ]; then
    step "scripts/package.sh (the .deb and lintian)" inside "$dev" "cd $src && scripts/package.sh" || true
    deb=$(ls "$dev$src"/build-package/kestraduzuv_*.deb 2>/dev/null | head -n 1)
    pkg=$fresh/package-root
    if [ -n "$deb" ]; then
        package_check()
        {
            new_root "$pkg" || return 1
            cp "$deb" "$pkg/tmp/"
            inside "$pkg" "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./tmp/$(basename "$deb")" \
                >"$fresh/package-install.log" 2>&1 || {
                tail -n 20 "$fresh/package-install.log"
                return 1
            }
            cat >"$pkg/tmp/commands.sh" <<'EOF'
check()
{
    if "$@" >/tmp/out 2>&1; then
        echo "  ok: $* ($(head -n 1 /tmp/out))"
    else
        echo "  FAILED: $*: $(head -c 400 /tmp/out)"
        exit 1
    fi
}
# Every library the programs and Qt's X11 plugin load came with the package's Depends.
for f in /usr/bin/kestra /usr/bin/kestra-sim /usr/lib/kestraduzuv/KestraDuzuv \
    /usr/lib/*/qt6/plugins/platforms/libqxcb.so; do
    if ldd "$f" | grep "not found"; then echo "  FAILED: $f: a library is missing"; exit 1; fi
done
check kestra --version
check KestraDuzuv --version
check kestra --help
kestra-sim --tcp 0 >/tmp/sim.out 2>&1 &
sleep 1
check kestra identify --tcp "$(head -n 1 /tmp/sim.out)"
kill %1
EOF
            inside "$pkg" "bash /tmp/commands.sh" || return 1
            # The window as a user of the machine, who keeps the settings in ~/.config.
            cat >"$pkg/tmp/window.sh" <<'EOF'
cd ~
kestra-sim --tcp 0 >sim.out 2>&1 &
sleep 1
port=$(sed -n 's/^127\.0\.0\.1://p' sim.out)
echo "$port" >sim.port
mkdir -p ~/.config/KestraDuzuv
printf '1\r\n1\r\n1\r\n127.0.0.1\r\n%s\r\n' "$port" >~/.config/KestraDuzuv/ComSettings.cfg
Xvfb :72 -screen 0 1280x1024x24 >xvfb.log 2>&1 &
sleep 1
DISPLAY=:72 KestraDuzuv >window.log 2>&1 &
EOF
            inside "$pkg" "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
                xvfb xauth xdotool imagemagick >/dev/null && useradd -m tester &&
                runuser -u tester -- env HOME=/home/tester bash /tmp/window.sh" || return 1
            window_check "$pkg" :72 package || return 1
            connected_to_sim "$pkg" "$(cat "$pkg/home/tester/sim.port")" || {
                echo "the installed window is not connected to the simulator"
                return 1
            }
            echo "screenshot: $fresh/shots/package.png"
            kill_inside "$pkg"
            cat >"$pkg/tmp/remove.sh" <<'EOF'
dpkg -L kestraduzuv >/tmp/files
apt-get remove -y -qq --purge kestraduzuv >/dev/null || exit 1
left=0
while read -r f; do
    if [ -f "$f" ] || [ -L "$f" ]; then echo "left behind: $f"; left=1; fi
done </tmp/files
[ -e /usr/lib/kestraduzuv ] && { echo "left behind: /usr/lib/kestraduzuv"; left=1; }
exit $left
EOF
            inside "$pkg" "bash /tmp/remove.sh"
        }
        step "the .deb on a second fresh root" package_check || true
    fi
fi
unmount_all
printf 'fresh-check: %s in %dm %02ds\n' "$([ $step_failed = 0 ] && echo passed || echo FAILED)" \
    $(((SECONDS - total_start) / 60)) $(((SECONDS - total_start) % 60))
exit $step_failed
