#!/bin/sh
# Builds the guest for the Hyprland test bed, once per machine: a Debian sid
# tree (the only suite that carries Hyprland 0.57 and hyprpicker) packed into
# an ext4 image, plus its kernel and initrd for QEMU to boot directly.
# The result is cached under DIR keyed by this file's content and sid's
# versions of the programs under test, so changing the package list or the
# init below, or a new upload to sid, builds a fresh image.
#
# Usage: build_image.sh DIR   -> prints the key; DIR/KEY/{root.img,vmlinuz,initrd.img,versions.txt}
# Exit 77 when the guest cannot be built here for reasons outside the project
# (not root, no mirror reachable); any other failure is an error.
set -eu
cache=$1
here=$(dirname "$0")
skip() { echo "cannot build the guest image: $*" >&2; exit 77; }

# The machine's own Debian mirror; sid's Release files on it may be older
# than their Valid-Until, which is harmless for a throwaway guest.
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || skip "no Debian mirror configured in /etc/apt"

# The key: this file's content and the versions sid has now of the programs
# under test, so that a move of sid builds a fresh image.
script_key=$(sha256sum "$0" | cut -c1-12)
if versions=$(python3 "$here/sid_versions.py" "$mirror" hyprland hyprpicker grim slurp wl-clipboard \
    wf-recorder); then
  key="$script_key-$(printf '%s\n' "$versions" | sha256sum | cut -c1-8)"
else
  # No index to compare with: an image of this file's is the best there is.
  for ready in "$cache/$script_key"-*/ready; do
    if [ -f "$ready" ]; then
      key=$(basename "$(dirname "$ready")")
      echo "sid's index cannot be read; using the cached image $key" >&2
      echo "$key"; exit 0
    fi
  done
  skip "the mirror $mirror is unreachable"
fi
dest="$cache/$key"
if [ -f "$dest/ready" ]; then echo "$key"; exit 0; fi

[ "$(id -u)" -eq 0 ] || skip "building the sid tree needs root"
for p in mmdebstrap mke2fs; do
  command -v "$p" >/dev/null 2>&1 || skip "$p is missing (scripts/deps installs it)"
done
echo "sid has now:" $versions >&2

mkdir -p "$cache"
exec 9>"$cache/lock"
flock -w 1800 9 || { echo "another build of the guest image holds $cache/lock" >&2; exit 1; }
if [ -f "$dest/ready" ]; then echo "$key"; exit 0; fi
# Earlier keys are stale images of an older package list: drop them.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} +

work="$cache/$key.tmp"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# PID 1 of the guest: mounts the basics and the host's shared folder, then
# hands over to the script the host put there, so that the cached image never
# needs rebuilding for a change of the cases. Powers off when that ends.
cat > "$work/init" <<'INIT'
#!/bin/sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm; mount -t devpts devpts /dev/pts; mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run; mount -t tmpfs tmpfs /tmp; chmod 1777 /tmp /dev/shm
modprobe 9pnet_virtio; modprobe 9p; mkdir -p /mnt/share
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288 share /mnt/share \
    && [ -f /mnt/share/guest.sh ]; then
  sh /mnt/share/guest.sh
else
  echo "lumencrop-init: the shared folder is missing"
fi
sync
echo o > /proc/sysrq-trigger
sleep 60
INIT

packages="hyprland,hyprpicker,grim,slurp,wl-clipboard,foot,libnotify-bin,dbus-daemon,\
python3,python3-dbus,python3-gi,libgl1-mesa-dri,libegl-mesa0,mesa-libgallium,libegl1,libgles2,libgbm1,\
xkb-data,fonts-dejavu-core,fontconfig,procps,kmod,udev,seatd,util-linux,linux-image-amd64,initramfs-tools,\
tesseract-ocr,tesseract-ocr-eng,zbar-tools,qrencode,wf-recorder,ffmpeg"

echo "building the guest image (Debian sid, Hyprland) in $dest; this takes a few minutes" >&2
if ! mmdebstrap --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' \
    --aptopt='Acquire::Retries "3"' \
    --include="$packages" \
    --customize-hook='chroot "$1" useradd -m -u 1500 -G video,input -s /bin/sh hypr' \
    --customize-hook="upload $work/init \"/sbin/lumencrop-init\"" \
    --customize-hook='chmod 755 "$1"/sbin/lumencrop-init' \
    --customize-hook='chroot "$1" dpkg-query -W hyprland hyprpicker grim slurp wl-clipboard foot libnotify-bin mesa-libgallium linux-image-amd64 tesseract-ocr zbar-tools qrencode wf-recorder ffmpeg > "$1"/versions.txt' \
    --customize-hook='rm -f "$1"/etc/apt/sources.list "$1"/etc/apt/apt.conf.d/99mmdebstrap' \
    sid "$work/tree" "$mirror" > "$work/mmdebstrap.log" 2>&1 </dev/null; then
  tail -20 "$work/mmdebstrap.log" >&2
  if grep -qE "Could not resolve|Failed to fetch|Connection failed|Unable to connect|Temporary failure" \
      "$work/mmdebstrap.log"; then
    skip "the mirror $mirror is unreachable"
  fi
  echo "mmdebstrap failed (log above)" >&2
  exit 1
fi

tree="$work/tree"
kernel=$(ls "$tree"/boot/vmlinuz-* 2>/dev/null | sort -V | tail -1)
initrd=$(ls "$tree"/boot/initrd.img-* 2>/dev/null | sort -V | tail -1)
[ -n "$kernel" ] && [ -n "$initrd" ] || { echo "the sid tree has no kernel or initrd" >&2; exit 1; }
mkdir -p "$work/out"
cp "$kernel" "$work/out/vmlinuz"
cp "$initrd" "$work/out/initrd.img"
cp "$tree/versions.txt" "$work/out/versions.txt"
# Standard output carries only the key: mke2fs talks there even with -q.
mke2fs -q -t ext4 -L lumencrop-guest -d "$tree" "$work/out/root.img" 4G >&2
rm -rf "$tree"
touch "$work/out/ready"
rm -rf "$dest"
mv "$work/out" "$dest"
echo "$key"
