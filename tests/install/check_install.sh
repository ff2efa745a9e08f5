#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a host program against it
# twice: with pkg-config alone and with find_package(dg2d) from a CMake project
# that sets no language level of its own. Every installed header must compile on
# its own, and none may be internal. Then does what a newcomer does: copies the
# README's first program into a file, builds it with the README's command
# (the prefix put in), runs it headless to its end, and runs the installed tools
# from the prefix on the files it made.
# usage: check_install.sh BUILD_DIR CONSUMER_DIR [extra compiler flags...]
set -euo pipefail
build=$1
consumer=$2
shift 2
flags=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
lib=$(ls "$work"/prefix/lib*/libdg2d.so | head -n1)
[ -f "$work/prefix/include/dg2d/dg2d.h" ] || { echo "dg2d.h not installed"; exit 1; }

# Internal helpers must stay hidden.
if nm -D --defined-only "$lib" | awk '{print $3}' |
   grep -E '^_Z(T[ISV])?N?(St|9__gnu_cxx)|dg_detail|_GLOBAL__N' ; then
  echo "internal symbols exported"; exit 1
fi
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ -n "$soname" ] && [ "$soname" != "libdg2d.so" ] || { echo "no versioned soname"; exit 1; }

# No internal header is installed, and each installed header compiles on its own.
if find "$work/prefix/include/dg2d" -path '*/internal/*' | grep . ; then
  echo "internal headers installed"; exit 1
fi
while IFS= read -r h; do
  rel=${h#"$work/prefix/include/dg2d/"}
  echo "#include <$rel>" | g++ -std=c++20 -fsyntax-only -x c++ -I"$work/prefix/include/dg2d" - ||
    { echo "installed header $rel does not compile on its own"; exit 1; }
done < <(find "$work/prefix/include/dg2d" -name '*.h')

export PKG_CONFIG_PATH="$(dirname "$lib")/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++20 "${flags[@]}" "$consumer/main.cpp" $(pkg-config --cflags --libs dg2d) -o "$work/with-pkgconfig"
"$work/with-pkgconfig"

cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

# The README's first program, as a newcomer copies it.
readme=$(dirname "$0")/../../README.md
block() { # the first code block after the line matching $1
  awk -v m="$1" 'index($0, m) {found = 1; next}
                 found && /^```/ {if (inside) exit; inside = 1; next}
                 inside {print}' "$readme"
}
mkdir "$work/first"
block '<!-- quoted from examples/minimal.cpp' >"$work/first/minimal.cpp"
# The prefix is installed already; sanitizer builds add their flags to g++.
block '<!-- build the first program' | grep -v '^\./run install' |
  sed -e "s|/opt/dg2d|$work/prefix|g" -e "s|^g++ |g++ ${flags[*]} |" >"$work/first/build.sh"
grep -q '^g++ ' "$work/first/build.sh" || { echo "README has no build command for its first program"; exit 1; }
(cd "$work/first" && env -u LD_LIBRARY_PATH SDL_VIDEODRIVER=offscreen bash -euo pipefail build.sh)
[ -s "$work/first/minimal.png" ] || { echo "the first program saved no frame"; exit 1; }

# Installed programs find the installed library through a relative run path.
ran=0
for exe in "$work"/prefix/bin/*; do
  [ -x "$exe" ] || continue
  readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -qF '$ORIGIN/../' ||
    { echo "$(basename "$exe") has no run path relative to its folder"; exit 1; }
  if env -u LD_LIBRARY_PATH ldd "$exe" | grep 'not found'; then
    echo "$(basename "$exe") does not find its libraries"; exit 1
  fi
done
if [ -x "$work/prefix/bin/dg2d-inspect" ]; then
  env -u LD_LIBRARY_PATH "$work/prefix/bin/dg2d-inspect" "$work/first/minimal.dts" >/dev/null
  ran=1
fi
if [ -x "$work/prefix/bin/dg2d" ]; then
  env -u LD_LIBRARY_PATH "$work/prefix/bin/dg2d" inspect "$work/first/minimal.dts" >/dev/null
  ran=1
fi
[ "$ran" = 1 ] || { echo "no installed inspection tool ran"; exit 1; }
