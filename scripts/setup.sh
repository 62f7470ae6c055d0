#!/usr/bin/env bash
# Shared set-up for scripts/dirtell and scripts/test: installs the Debian packages that are
# missing (quick when none are), then configures and builds incrementally.
# Sourced, not run: sets DIRTELL_ROOT and DIRTELL_BUILD.
set -euo pipefail

DIRTELL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DIRTELL_BUILD=${DIRTELL_BUILD:-$DIRTELL_ROOT/build}

# One line per package: what the build, the tests and the benchmarks need.
DIRTELL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  qml6-module-qtwebengine qml6-module-qtwebchannel qml6-module-qtqml-workerscript
  libjs-chart.js zlib1g-dev libdeflate-dev libxxhash-dev libtiff-dev poppler-utils libglib2.0-dev dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev jdupes rdfind xfsprogs
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  clang libclang-rt-14-dev tzdata
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 googletest
)

dirtell_install_missing() {
  local missing=() p
  for p in "${DIRTELL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# $1: build folder, rest: extra CMake arguments.
dirtell_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$DIRTELL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  fi
  cmake --build "$dir" -- -j"$(nproc)" >&2
}
