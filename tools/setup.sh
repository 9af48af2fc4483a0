#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build lld pkg-config git python3 clang-format
  clang-16 libclang-rt-16-dev
  libvulkan-dev vulkan-validationlayers mesa-vulkan-drivers vulkan-tools
  glslang-tools spirv-tools
  libsdl2-dev libx11-dev libxcb1-dev libx11-xcb-dev libxrandr-dev libxinerama-dev libxfixes-dev
  libxdamage-dev libxi-dev libxss-dev libxext-dev
  libspdlog-dev libfmt-dev libglm-dev libstb-dev
  libgomp1 googletest libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth xdotool x11-apps x11-xserver-utils imagemagick
  openbox pcmanfm
  dbus dbus-daemon libglib2.0-bin xfwm4 xfdesktop4 xfconf kwin-x11 mutter metacity nemo
  xcompmgr picom marco mate-settings-daemon-common caja gnome-flashback
  muffin cinnamon-settings-daemon cinnamon cinnamon-session enlightenment awesome dbus-x11
  faketime idesk
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}"
  echo "Run this script as root, or install them yourself:"
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
