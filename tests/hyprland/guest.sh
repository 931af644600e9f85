#!/bin/sh
# Run as root by the guest's init from the shared folder: brings up what the
# compositor needs (udev for libinput, the bochs DRM device, seatd), installs
# the host's lumencrop, runs the job as the unprivileged user and ends every
# daemon it started before the guest powers off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
share=/mnt/share
exec > "$share/out/guest.log" 2>&1 < /dev/null
echo "guest script at uptime $(cut -d' ' -f1 /proc/uptime) s, kernel $(uname -r)"
touch "$share/out/booted"

/usr/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle -t 120
modprobe bochs
i=0
while [ ! -e /dev/dri/card0 ] && [ $i -lt 100 ]; do sleep 0.2; i=$((i + 1)); done
chgrp video /dev/dri/* && chmod 0660 /dev/dri/*

# The binary runs under the guest's loader with the host's C++ libraries next
# to it (only for it: the loader's --library-path reaches no child).
mkdir -p /opt/lumencrop/lib
cp "$share/host/lumencrop" /opt/lumencrop/lumencrop
# lumencrop's own capture module, beside the program where it looks first.
[ ! -e "$share/host/lumencrop-wayland-capture.so" ] ||
  cp "$share/host/lumencrop-wayland-capture.so" /opt/lumencrop/
cp "$share"/host/lib/* /opt/lumencrop/lib/ 2>/dev/null
chmod -R a+rX /opt/lumencrop

mkdir -p /run/user/1500 && chown hypr:hypr /run/user/1500 && chmod 700 /run/user/1500
seatd -u hypr -g hypr -l error &
seatd_pid=$!
sleep 0.5

runuser -u hypr -- env -i HOME=/home/hypr USER=hypr PATH=/usr/bin:/bin \
  XDG_RUNTIME_DIR=/run/user/1500 LIBSEAT_BACKEND=seatd LANG=C.UTF-8 \
  /usr/bin/python3 "$share/tests/guest_main.py" "$share"
status=$?
echo "job ended with $status at uptime $(cut -d' ' -f1 /proc/uptime) s"

kill "$seatd_pid"; wait "$seatd_pid"
udevadm control --exit
echo "$status" > "$share/out/status"
sync
