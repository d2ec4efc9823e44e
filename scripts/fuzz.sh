#!/usr/bin/env bash
# Builds the libFuzzer target for parse_source (AddressSanitizer and UBSan)
# into build-fuzz/ and runs it for the given number of seconds (default 60).
# The corpus grows in build-fuzz/corpus; remove it to start from nothing.
# Findings are written to build-fuzz/ as crash-*, timeout-* or leak-* files.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

# clang 16, as clang 14 cannot compile the standard library's <expected>:
# libstdc++ 12 gates it on the C++20 concepts level, which clang 16
# implements without advertising it, hence the macro.
cxx=clang++-16
./scripts/setup.sh --fuzz
flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wno-builtin-macro-redefined -Wno-macro-redefined -D__cpp_concepts=202002L
       -Isrc -Itests)

# The model reader's walk: scripts/fuzz.sh onnx [seconds], seeded with every
# model file of Debian's ONNX test data; its corpus grows in build-fuzz/onnx-corpus.
if [ "${1:-}" = "onnx" ]; then
  seconds="${2:-60}"
  out=build-fuzz
  mkdir -p "$out/onnx-corpus" "$out/onnx-seeds"
  find /usr/share/libonnx-testdata -name model.onnx | while read -r model; do
    name="${model#/usr/share/libonnx-testdata/}"
    ln -sf "$model" "$out/onnx-seeds/${name//\//_}"
  done
  "$cxx" "${flags[@]}" src/onnx/*.cpp fuzz/onnx_fuzz.cpp -o "$out/onnx_fuzz"
  exec "$out/onnx_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/onnx-" -print_final_stats=1 "$out/onnx-corpus" "$out/onnx-seeds"
fi

out=build-fuzz
mkdir -p "$out/obj" "$out/corpus"
sources=(src/base/*.cpp src/lex/*.cpp src/parse/*.cpp tests/parse/tree_print.cpp fuzz/parse_fuzz.cpp)

# Compile, in parallel, what is missing or older than its source or any header.
newest_header="$(find src tests/parse -name '*.h' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2)"
objects=()
pids=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(echo "$src" | tr / _).o"
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
    pids+=("$!")
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${flags[@]}" "${objects[@]}" -o "$out/parse_fuzz"

"$out/parse_fuzz" -max_total_time="$seconds" -timeout=10 -dict=fuzz/vesk.dict \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
