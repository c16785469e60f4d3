#!/usr/bin/env bash
# The one build of the tree, used by the run command (tools/run.sh) and the test
# command (tools/test.sh) alike, so that both make the same build folder:
#     bash tools/build.sh [TARGET...]     # build/release (every target when none is named)
# Sourced, it gives kelo_build NAME [CMAKE_ARG...] [-- TARGET...], which
# configures and builds build/NAME: Ninja when installed (a folder keeps the
# generator it was made with), RelWithDebInfo, each target's sources compiled in
# batches (KELO_UNITY) with debug information of line tables only, and compiles
# through ccache when it is installed, into KELO_CCACHE_DIR (default
# ~/.cache/kelo-ccache; CCACHE_DIR when set), outside the checkout, so that later
# builds and other clones reuse them. JOBS (or KELO_JOBS) bounds the compile jobs.
# The plain configuration (cmake -S . -B DIR && cmake --build DIR) builds the same
# tree without batches; the test command checks that every source compiles on
# its own (tools/compile-alone.py).

kelo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The compiler cache's settings, exported once; sets kelo_launcher.
kelo_launcher=()
kelo_use_ccache() {
  kelo_launcher=()
  command -v ccache >/dev/null 2>&1 && [ -z "${CCACHE_DISABLE:-}" ] || return 0
  export CCACHE_DIR="${CCACHE_DIR:-${KELO_CCACHE_DIR:-${HOME:-/var/cache}/.cache/kelo-ccache}}"
  # Paths are hashed relative to the checkout, so clones in other folders share the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$kelo_root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  # Precompiled headers hit only with these (the compile times and header dates do not count).
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  mkdir -p "$CCACHE_DIR"
  kelo_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# kelo_generator DIR: the generator arguments for the build folder DIR.
kelo_generator() {
  if [ -f "$1/CMakeCache.txt" ]; then
    echo "-G"
    sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$1/CMakeCache.txt"
  elif command -v ninja >/dev/null 2>&1; then
    echo "-G"
    echo "Ninja"
  fi
}

kelo_build() {  # NAME [CMAKE_ARG...] [-- TARGET...]
  local dir="$kelo_root/build/$1" args=() targets=() generator=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; targets=("$@"); }
  mapfile -t generator < <(kelo_generator "$dir")
  kelo_use_ccache
  # Sources compiled in batches, and debug information of line tables only (stack traces keep
  # their lines): the whole tree builds in far less time.
  cmake -S "$kelo_root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_UNITY=ON \
        -DKELO_LINE_TABLES_ONLY=ON "${kelo_launcher[@]}" "${args[@]}" >/dev/null
  local build=(cmake --build "$dir" -j "${JOBS:-${KELO_JOBS:-$(nproc)}}")
  if [ ${#targets[@]} -gt 0 ]; then build+=(--target "${targets[@]}"); fi
  "${build[@]}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  kelo_build release -- "$@"
fi
