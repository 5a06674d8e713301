#!/usr/bin/env bash
# format.sh check|apply: the layout of the sources. It is that of one release of clang-format,
# because each release lays the same code out differently.
set -euo pipefail

release=14
mapfile -t sources < <(find image drivers platform tools tests -name '*.cpp' -o -name '*.h')

for formatter in "clang-format-$release" clang-format; do
    [[ $("$formatter" --version 2>/dev/null) == *"version $release."* ]] || continue
    case $1 in
    check) exec "$formatter" --dry-run --Werror "${sources[@]}" ;;
    apply) exec "$formatter" -i "${sources[@]}" ;;
    esac
done

if [ "$1" = apply ]; then
    echo "Formatting takes clang-format $release, which is not here." >&2
    exit 1
fi
echo "The format check is left out: it takes clang-format $release, which is not here."
