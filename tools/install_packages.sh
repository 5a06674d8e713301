#!/usr/bin/env bash
# install_packages.sh LIST [GOAL...]: on Debian, installs what is missing of a list of packages.
# Elsewhere, fails if something is missing that one of the goals needs.
set -euo pipefail

list=$1
goals=(all "${@:2}")
release=$("$(dirname "$0")/debian_release.sh")

is_installed() {
    [ "$(dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

is_present() {
    case $1 in
    /*) [ -e "$1" ] ;;
    # Without g++ no header can be looked for, and g++ itself is named.
    \<*) ! command -v g++ || echo "#include $1" | g++ -E -x c++ - ;;
    *) command -v "$1" ;;
    esac &>/dev/null
}

names_a_goal() {
    for goal in "${goals[@]}"; do
        [[ ,$1, != *,$goal,* ]] || return 0
    done
    return 1
}

missing=()
while read -r package releases sign needed_by; do
    if [ -n "$release" ]; then
        [[ $releases != *$release* ]] || is_installed "$package" || missing+=("$package")
    elif names_a_goal "$needed_by"; then
        is_present "$sign" || missing+=("$sign ($package)")
    fi
done < <(grep -v '^#' "$list")
[ ${#missing[@]} -gt 0 ] || exit 0

if [ -z "$release" ]; then
    echo "This is not Debian 12 or 13, so please install these yourself (with Debian's names):" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi

as_root=()
if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Installing ${missing[*]} takes root, or sudo, which is not here." >&2
        exit 1
    fi
    as_root=(sudo)
fi

echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
