#!/usr/bin/env bash
# Builds the static libraries a Windows build of the framework needs and Debian leaves out of its JUCE:
# libpng and libjpeg from Debian's own source packages, and GoogleTest from Debian's googletest sources,
# compiled with the MinGW-w64 toolchain into a prefix outside the source tree (zlib comes from Debian's
# libz-mingw-w64-dev). Prints the prefix. The prefix is kept and reused while this script, the toolchain
# file and the source versions stay the same.
#   QUILLOTONE_WINDOWS_DEPS   the prefix (default: ~/.cache/quillotone/windows-deps)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/quillotone"
prefix="${QUILLOTONE_WINDOWS_DEPS:-$cache/windows-deps}"
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"
jobs="$(nproc 2>/dev/null || echo 8)"
sources=(libpng1.6 libjpeg-turbo)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs a deb-src entry for the machine's own suite, kept in a file of its own.
ensure_deb_src() {
    local list=/etc/apt/sources.list.d/quillotone-deb-src.sources suite
    apt-cache showsrc "${sources[0]}" >/dev/null 2>&1 && return 0
    suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$suite" "$suite" | $sudo tee "$list" >/dev/null
    $sudo apt-get update -qq
}

source_version() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }

ensure_deb_src
stamp="$( { for s in "${sources[@]}"; do echo "$s $(source_version "$s")"; done
            dpkg-query -W -f='${Version}\n' googletest g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
            cat "$0" "$toolchain"; } | sha256sum | cut -c1-16)"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache/windows-deps-src"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

# build NAME SOURCE_DIR CMAKE_ARGS...: configures, builds and installs one library.
build() {
    local name="$1" src="$2"; shift 2
    cmake -S "$src" -B "$work/build-$name" "${common[@]}" "$@" >"$work/$name.log" 2>&1 \
        && cmake --build "$work/build-$name" --parallel "$jobs" >>"$work/$name.log" 2>&1 \
        && cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 \
        || { echo "building $name for Windows failed; see $work/$name.log" >&2; tail -30 "$work/$name.log" >&2; exit 1; }
}

(cd "$work" && apt-get source -qq "${sources[@]}" >/dev/null 2>&1) \
    || { echo "apt-get source ${sources[*]} failed" >&2; exit 1; }

build png "$(ls -d "$work"/libpng1.6-*/)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DZLIB_ROOT=/usr/x86_64-w64-mingw32
jpeg_src="$(ls -d "$work"/libjpeg-turbo-*/)"
build jpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
# The framework reads libjpeg's internal declarations too; Debian's libjpeg headers include them.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
# The framework includes jpeglib.h inside a namespace of its own after windows.h and expects `boolean`
# there; jconfig.h leaves it out once windows.h has declared it. Declare it always: the type is the same
# unsigned char, so the second declaration agrees with the first.
perl -0pi -e 's/#ifndef __RPCNDR_H__[^\n]*\ntypedef unsigned char boolean;\n#endif/typedef unsigned char boolean;/' \
    "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
build gtest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

rm -rf "$work"
echo "$stamp" >"$prefix/.stamp"
echo "$prefix"
