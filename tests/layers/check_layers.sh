#!/usr/bin/env bash
# Checks which way code looks:
#   - the CLI, the Qt layer and the benchmark programs link no shell library
#     (CMake's links, walked through every library they bring, and the CLI's
#     real link line);
#   - nothing outside the shell (app/, preview/) includes the shell, the core
#     includes neither the window layer nor the resources, base/ includes
#     nothing above it, and the resources use no image code;
#   - no control or dialog number below the shell and the resources, and Qt
#     only in platform/qt/, app/main.cpp and tests/qt/;
#   - no file but the kernels' files, named for their instruction set
#     (kernels_sse2.h, rgb_swap_ssse3.cpp), includes an intrinsics header;
#   - the core library holds no window object, and nothing of Python's.
# usage: check_layers.sh SOURCE_DIR LINKS_DIR CORE_LIBRARY [BUILD_NINJA [BENCH_LINKS_DIR]]
set -uo pipefail
src=$1 links=$2 core=$3 ninja=${4:-} bench_links=${5:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every library a target brings, its own links and theirs, as CMake sees them.
closure() {
  local todo=("$1") seen=" " t
  while ((${#todo[@]})); do
    t=${todo[0]} todo=("${todo[@]:1}")
    [[ $seen == *" $t "* ]] && continue
    seen+="$t "
    local list=$links/$t.txt
    [[ -f $list || -z $bench_links ]] || list=$bench_links/$t.txt
    [[ -f $list ]] && while read -r l; do [[ -n $l ]] && todo+=("$l"); done < "$list"
  done
  echo "$seen"
}

for target in swirlwarp-cli swirlwarp_cli swirlwarp_qt swirlwarp_resources swirlwarp_window swirlwarp_core; do
  [[ -f $links/$target.txt ]] || continue
  brought=$(closure "$target")
  for shell in swirlwarp_app; do
    [[ $brought == *" $shell "* ]] && fail "$target links $shell (it brings:$brought)"
  done
done
for target in swirlwarp_core swirlwarp_resources swirlwarp_window; do
  [[ -f $links/$target.txt ]] || continue
  brought=$(closure "$target")
  for upper in swirlwarp_qt Qt6::Widgets swirlwarp_cli; do
    [[ $brought == *" $upper "* ]] && fail "$target links $upper"
  done
done
# The benchmarks time the core: no benchmark program brings the shell.
if [[ -n $bench_links && -d $bench_links ]]; then
  [[ -f $bench_links/engine_bench.txt ]] || fail "no link list for engine_bench in $bench_links"
  for list in "$bench_links"/*.txt; do
    [[ -f $list ]] || continue
    target=$(basename "$list" .txt)
    brought=$(closure "$target")
    [[ $brought == *" swirlwarp_app "* ]] && fail "the benchmark $target links swirlwarp_app (it brings:$brought)"
  done
fi
[[ -f $links/swirlwarp_core.txt ]] && [[ $(closure swirlwarp_core) == *" swirlwarp_window "* ]] && fail "the core links the window layer"
[[ -f $links/swirlwarp_resources.txt ]] || fail "no link list for swirlwarp_resources"
[[ -f $links/swirlwarp-cli.txt ]] || fail "no link list for swirlwarp-cli"

# The CLI's link line as the build runs it.
if [[ -n $ninja && -f $ninja ]]; then
  line=$(grep -A8 '^build bin/swirlwarp-cli:' "$ninja" | grep -m1 'LINK_LIBRARIES')
  [[ -n $line ]] || fail "no link line for swirlwarp-cli in $ninja"
  [[ $line == *swirlwarp_app* || $line == *swirlwarp_qt* || $line == *swirlwarp_window* ]] &&
    fail "swirlwarp-cli's link line names shell or window code: $line"
fi

# Includes: "folder/..." as written in #include lines.
includes_of() {  # folder... -> "file: included" lines
  (cd "$src" && grep -rHoE '^#include "[^"]+"' "$@" --include='*.cpp' --include='*.h' 2>/dev/null | sed 's/#include "//; s/"$//')
}
check_includes() {  # description, pattern of forbidden includes, folders...
  local what=$1 pattern=$2; shift 2
  local found
  found=$(includes_of "$@" | grep -E ":($pattern)" || true)
  [[ -n $found ]] && fail "$what:"$'\n'"$found"
}
core_dirs=(base image convert readers writers formats vocabulary)
check_includes "outside the shell, a file includes the shell" 'app/|preview/' \
  "${core_dirs[@]}" platform resources cli fuzz python
check_includes "the core includes the window layer, the resources or Qt" \
  'platform/window\.h|platform/dialog_units\.h|platform/qt/|resources/|Q[A-Za-z]+' "${core_dirs[@]}"
# The control numbers are the resources' own: the shell maps them onto the core's choices.
check_includes "the resources use core code" 'image/|convert/|readers/|writers/|formats/|vocabulary/' resources
# base/ is the ground: it includes nothing of the project but itself.
found=$(includes_of base | grep -vE ':base/' || true)
[[ -n $found ]] && fail "base/ includes code above it:"$'\n'"$found"
found=$(cd "$src" && grep -rHE '^#include [<"](pybind11/|Python\.h)' "${core_dirs[@]}" --include='*.cpp' --include='*.h' || true)
[[ -n $found ]] && fail "the core includes Python:"$'\n'"$found"
check_includes "the Qt layer includes the shell" 'app/|preview/|image/|convert/|readers/' platform/qt
# Vector code sits in the kernels' files only, beside their portable twins.
found=$(cd "$src" && grep -rHE '^\s*#\s*include\s*[<"]([a-z0-9]*intrin|arm_neon)\.h[>"]' \
          "${core_dirs[@]}" app preview platform resources cli python bench fuzz tests \
          --include='*.cpp' --include='*.h' 2>/dev/null | grep -vE '^[^:]*_(sse[0-9]*|ssse3|avx[0-9]*|neon)\.(h|cpp):' || true)
[[ -n $found ]] && fail "an intrinsics header outside the kernels' files:"$'\n'"$found"

# The core library's objects.
objects=$(ar t "$core") || fail "cannot list $core"
[[ -n $objects ]] || fail "$core lists no objects"
for o in $objects; do
  case $o in
    window.cpp.o | dialog_units.cpp.o | qt_*.o | dialog_look*.o | dialogs.cpp.o | icon.cpp.o | main_dialog*.o | preview*.o)
      fail "the core holds $o" ;;
  esac
done
# The Python module links the core; the core needs nothing of Python's.
python_symbols=$(nm -u "$core" 2>/dev/null | grep -E ' _?Py[A-Z_]' || true)
[[ -n $python_symbols ]] && fail "the core refers to Python:"$'\n'"$python_symbols"
echo "$objects" | grep -qx 'surface.cpp.o' || fail "the core lacks surface.cpp.o: is this the core library?"

# The control numbers stay in the shell and the resources: nothing below them
# includes the resources or names a control or dialog number.
found=$(cd "$src" && grep -rHnE '\bID[CDIB]_[A-Z_]+\b|#include "resources/' "${core_dirs[@]}" cli python fuzz bench \
          --include='*.cpp' --include='*.h' --include='*.py' --include='*.pyi' 2>/dev/null || true)
[[ -n $found ]] && fail "a control number below the shell:"$'\n'"$found"
# Qt stays in its layer: the Qt platform, the program's entry and the Qt tests.
found=$(cd "$src" && grep -rHnE '^\s*#\s*include\s*<Q[A-Za-z]*(/|>)' . --include='*.cpp' --include='*.h' 2>/dev/null |
        grep -vE '^\./(platform/qt/|tests/qt/|app/main\.cpp:|build[^/]*/)' || true)
[[ -n $found ]] && fail "Qt included outside platform/qt/, app/main.cpp and tests/qt/:"$'\n'"$found"

if ((failures)); then
  echo "$failures layer check(s) failed"
  exit 1
fi
echo "layers: all checks passed"
