#!/usr/bin/env bash
# tidy.sh BUILD: runs clang-tidy over all but the tests, with the flags of that build.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Flags that only GCC knows, and one under which clang refuses the library's floating-point code.
sed -E 's/ (--param=[^ ]+|-mpreferred-stack-boundary=[^ ]+|-mindirect-branch[^ ]*|-mfunction-return[^ ]*|-mgeneral-regs-only)//g' \
    "$1/compile_commands.json" >"$work/compile_commands.json"

find image drivers platform tools -name '*.cpp' -print0 |
    xargs -0 -n 4 -P "$(nproc)" clang-tidy -p "$work" --quiet --extra-arg=-w \
        --extra-arg=-fconstexpr-steps=100000000  # The opcode tables are built at compile time.
