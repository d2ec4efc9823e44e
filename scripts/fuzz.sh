#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [target] [seconds]
#        scripts/fuzz.sh [seconds]              (the parse target)
# Builds a libFuzzer target (AddressSanitizer and UBSan) into build-fuzz/ and
# runs it for the given number of seconds (default 60). Each target keeps its
# corpus in build-fuzz/<target>/corpus; remove that folder to start from
# nothing. Findings are written to build-fuzz/<target>/ as crash-*, timeout-*
# or leak-* files.
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per target: its name, its fuzz source in fuzz/, then the project
# sources it needs (globs allowed). fuzz/<name>.dict is used when it exists.
targets=(
  "parse fuzz/parse_fuzz.cpp src/base/*.cpp src/lex/*.cpp src/parse/*.cpp tests/parse/tree_print.cpp"
  "json  fuzz/json_fuzz.cpp src/lsp/framing.cpp src/lsp/json_value.cpp src/lsp/jsonrpc.cpp"
  "onnx  fuzz/onnx_fuzz.cpp src/base/*.cpp src/onnx/*.cpp"
)

target=parse
seconds=60
if [ $# -ge 1 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
elif [ $# -ge 1 ]; then
  target="$1"
  seconds="${2:-60}"
fi

sources=()
for line in "${targets[@]}"; do
  read -r name files <<<"$line"
  if [ "$name" = "$target" ]; then
    # Word splitting expands the globs.
    # shellcheck disable=SC2206
    sources=($files)
  fi
done
if [ ${#sources[@]} -eq 0 ]; then
  echo "unknown fuzz target '$target'; known: $(for l in "${targets[@]}"; do printf '%s ' "${l%% *}"; done)" >&2
  exit 2
fi

# clang 16, as clang 14 cannot compile the standard library's <expected>:
# libstdc++ 12 gates it on the C++20 concepts level, which clang 16
# implements without advertising it, hence the macro. Asio looks for clang's
# old experimental coroutine header, which libstdc++ does not have, so it is
# told that co_await works (with the standard <coroutine>).
cxx=clang++-16
./scripts/setup.sh --fuzz
flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wno-builtin-macro-redefined -Wno-macro-redefined -D__cpp_concepts=202002L
       -DASIO_STANDALONE -DASIO_NO_DEPRECATED -DASIO_HAS_CO_AWAIT=1
       -Isrc -Itests)

out=build-fuzz
mkdir -p "$out/obj" "$out/$target/corpus"

# Compile what is missing or older than its source or any header, at most
# four at a time (the machine is shared).
newest_header="$(find src tests fuzz -name '*.h' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2)"
objects=()
pids=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    if [ ${#pids[@]} -ge 4 ]; then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
    pids+=("$!")
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${flags[@]}" "${objects[@]}" -o "$out/${target}_fuzz"

# The model reader starts from every model file of Debian's ONNX test data.
seeds=()
if [ "$target" = onnx ]; then
  mkdir -p "$out/onnx/seeds"
  find /usr/share/libonnx-testdata -name model.onnx | while read -r model; do
    name="${model#/usr/share/libonnx-testdata/}"
    ln -sf "$model" "$out/onnx/seeds/${name//\//_}"
  done
  seeds=("$out/onnx/seeds")
fi

options=(-max_total_time="$seconds" -timeout=10 -artifact_prefix="$out/$target/" -print_final_stats=1)
if [ -f "fuzz/$target.dict" ]; then options+=(-dict="fuzz/$target.dict"); fi
"$out/${target}_fuzz" "${options[@]}" "$out/$target/corpus" "${seeds[@]}"
