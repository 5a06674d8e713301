#!/usr/bin/env bash
# Installs what is missing of the Debian packages named in the given list.
set -euo pipefail

mapfile -t wanted < <(grep -v -e '^#' -e '^$' "$1")

if ! grep -qs '^VERSION_CODENAME=bookworm$' /etc/os-release; then
    echo "This is not Debian 12, so nothing is installed. The equivalents of these are needed:" >&2
    echo "  ${wanted[*]}" >&2
    exit 0
fi

missing=()
for package in "${wanted[@]}"; do
    [ "$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
        missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)

echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
