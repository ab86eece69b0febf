#!/usr/bin/env bash
# Makes the packages to hand out:
#   scripts/package.sh [-DSETTING=VALUE...]
#                                 the Debian package, build/package/complaint-import_VERSION_ARCH.deb, with
#                                 the CMake settings given (docs/packaging.md)
#   scripts/package.sh windows    for each Windows preset the zip and the installer,
#                                 build/windows-x64/complaint-import-VERSION-windows-x64.zip and .msi, and
#                                 the same for windows-x86 (name one preset to make only its two)
# Installs what the build needs first. The Debian package is built with Debian's hardening flags.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = windows ]; then
  shift
  presets=("$@")
  [ "${#presets[@]}" -gt 0 ] || presets=(windows-x64 windows-x86)
  bash scripts/install-deps.sh --windows
  for preset in "${presets[@]}"; do
    bash scripts/build.sh "$preset"
    rm -f "build/$preset"/complaint-import-*-windows-*.zip "build/$preset"/complaint-import-*-windows-*.msi
    (cd "build/$preset" && cpack -G ZIP)
    zip="$(ls "build/$preset"/complaint-import-*-windows-*.zip)"
    # The installer holds what `cmake --install` puts in a folder, as the zip does: wixl-heat lists the
    # files as components, wixl builds them into one .msi with the product's own parts
    # (packaging/windows/complaint-import.wxs.in, filled in by CMake).
    arch="${zip##*-windows-}"
    arch="${arch%.zip}"
    heat_args=() wixl_args=()
    if [ "$arch" = x64 ]; then heat_args=(--win64) wixl_args=(-D Win64=yes); fi
    files="build/$preset/msi-files"
    rm -rf "$files"
    cmake --install "build/$preset" --prefix "$files" --strip >/dev/null
    find "$files" -type f | LC_ALL=C sort |
      wixl-heat -p "$files/" "${heat_args[@]}" --directory-ref INSTALLFOLDER --component-group InstalledFiles \
        --var var.FilesDir >"build/$preset/packaging/files.wxs"
    wixl -a "$arch" -D FilesDir="$files" "${wixl_args[@]}" -o "${zip%.zip}.msi" \
      "build/$preset/packaging/complaint-import.wxs" "build/$preset/packaging/files.wxs"
    rm -rf "$files"
    ls "$zip" "${zip%.zip}.msi"
  done
  exit 0
fi
for arg in "$@"; do
  case "$arg" in
    -D*) ;;
    *) echo "usage: scripts/package.sh [-DSETTING=VALUE...] | scripts/package.sh windows [PRESET...]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
# Debian's hardening, all of it: fortified functions, stack protector, read-only relocations bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
# The flags count only when the build folder is made, so a folder made with others starts afresh.
flags="$CFLAGS|$CXXFLAGS|$LDFLAGS"
if [ -d build/package ] && [ "$(cat build/package/build-flags 2>/dev/null)" != "$flags" ]; then
  rm -rf build/package
fi
mkdir -p build/package
printf '%s' "$flags" >build/package/build-flags
cmake --preset package "$@" >/dev/null
cmake --build --preset package -j"$(nproc)"
rm -f build/package/complaint-import_*.deb
(cd build/package && cpack -G DEB)
ls build/package/complaint-import_*.deb
