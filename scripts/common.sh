# Shared by scripts/run, scripts/test and scripts/tidy: install what is missing, configure and
# build, run clang-tidy.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${ZORVAN_BUILD_DIR:-$ROOT/build}

# ensure_packages LIST...: installs what is missing of scripts/packages-LIST.txt for each LIST
# named: "run" (building and running), "test" (what the tests, checks and benchmarks add).
ensure_packages() {
    local wanted=() missing=() p list
    for list in "$@"; do
        mapfile -t -O "${#wanted[@]}" wanted < <(grep -v '^\s*#' "$ROOT/scripts/packages-$list.txt" | sed '/^\s*$/d')
    done
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
            sudo=(sudo)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Run this script as root or with sudo rights, or install them with:" >&2
            echo "  sudo apt-get install ${missing[*]}" >&2
            exit 1
        fi
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Compiles go through ccache (scripts/packages-run.txt) where it is installed: a build folder
# configured anew, another checkout or another branch compiles only what differs from what was
# compiled before. ZORVAN_CCACHE=0 or a CMAKE_CXX_COMPILER_LAUNCHER of your own turns it off.
# ccache takes the test programs' precompiled headers only with these two sloppiness options;
# they add to those of your own ccache configuration.
if [ "${ZORVAN_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    ZORVAN_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-$(ccache -k sloppiness 2>/dev/null || true)}
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
else
    ZORVAN_LAUNCHER=()
fi

# configure_and_build DIR [CMAKE OPTIONS...]: the options count only when DIR is configured
# for the first time.
configure_and_build() {
    local dir=$1 gen=()
    shift
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ZORVAN_LAUNCHER[@]}" "$@"
    fi
    cmake --build "$dir" --parallel "$(nproc)"
}

build_project() {
    configure_and_build "$BUILD_DIR"
}

# run_clang_tidy [SOURCE...]: clang-tidy with the checks of .clang-tidy on the sources of core,
# io, the command-line tool and the window (or the ones named), on the compile commands of the
# build in BUILD_DIR; any finding is an error. A source that passed is checked again only when something its check reads has
# changed: the source or any header it includes (as the build's dependency records list them),
# its compile command, .clang-tidy or clang-tidy itself. The passes are kept in
# BUILD_DIR/clang-tidy-passed/.
run_clang_tidy() {
    local sources=("$@") passed="$BUILD_DIR/clang-tidy-passed" work deps_dump tool_key
    if [ ${#sources[@]} -eq 0 ]; then
        mapfile -t sources < <(cd "$ROOT" && ls src/core/*/*.cpp src/io/*/*.cpp src/cli/*.cpp src/gui/*/*.cpp)
    fi
    mkdir -p "$passed"
    work=$(mktemp -d)
    deps_dump="$work/deps"
    # Without the build's dependency records (a build folder not made by Ninja) every source
    # is checked.
    ninja -C "$BUILD_DIR" -t deps >"$deps_dump" 2>/dev/null || : >"$deps_dump"
    tool_key=$({ clang-tidy --version; cat "$ROOT/.clang-tidy"; } | sha256sum | cut -d' ' -f1)

    local src abs name obj key todo=()
    for src in "${sources[@]}"; do
        abs="$ROOT/$src"
        name=${src//\//_}
        # The object whose recorded dependencies start with this source.
        obj=$(awk -v src="$abs" '
            /^[^ ].*: #deps / { obj = substr($0, 1, index($0, ": #deps") - 1); first = 1; next }
            first { first = 0; sub(/^ +/, ""); if ($0 == src) { print obj; exit } }' "$deps_dump")
        key=""
        if [ -n "$obj" ]; then
            awk -v obj="$obj" '
                /^[^ ].*: #deps / { on = (substr($0, 1, index($0, ": #deps") - 1) == obj); next }
                on && NF { sub(/^ +/, ""); print }' "$deps_dump" >"$work/$name.deps"
            key=$({
                echo "$tool_key"
                ninja -C "$BUILD_DIR" -t commands -s "$obj" || true
                cat "$work/$name.deps"
                xargs -d '\n' cat <"$work/$name.deps" 2>/dev/null || true
            } | sha256sum | cut -d' ' -f1)
        fi
        if [ -n "$key" ] && [ -f "$passed/$name" ] && [ "$(cat "$passed/$name")" = "$key" ]; then
            continue
        fi
        rm -f "$passed/$name"
        printf '%s\n' "$key" >"$work/$name.key"
        todo+=("$src")
    done

    local status=0
    if [ ${#todo[@]} -gt 0 ]; then
        echo "clang-tidy on ${#todo[@]} of ${#sources[@]} sources"
        # Each source on its own; one that passes records its key.
        printf '%s\n' "${todo[@]}" | (cd "$ROOT" && xargs -P "$(nproc)" -I{} sh -c '
            name=$(echo "$1" | tr / _)
            if clang-tidy -p "$2" --quiet --warnings-as-errors="*" "$1" >"$3/$name.log" 2>&1; then
                key=$(cat "$3/$name.key")
                [ -z "$key" ] || echo "$key" >"$4/$name"
            else
                grep -v "^[0-9]* warnings\? generated\.$" "$3/$name.log" >&2 || true
                exit 1
            fi' _ {} "$BUILD_DIR" "$work" "$passed") || status=1
    else
        echo "clang-tidy: all ${#sources[@]} sources passed as they are"
    fi
    rm -rf "$work"
    return $status
}
