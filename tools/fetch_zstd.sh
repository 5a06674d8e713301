#!/usr/bin/env bash
# Unpacks the source of this Debian release's zstd into the given folder. apt runs on a private sources
# list and state, so the machine's own set-up stays as it is.
set -euo pipefail

case $("$(dirname "$0")/debian_release.sh") in
12)
    suite=bookworm
    archive=libzstd_1.5.4+dfsg2.orig.tar.xz
    sha256=8cf4bbb65e77ec348d052c8d6230eba66d435bddf64c8b5be2fcb16880c19953
    ;;
13)
    suite=trixie
    archive=libzstd_1.5.7+dfsg.orig.tar.xz
    sha256=0c092ef267edce57ba7f3f2645c861f72eaf5e76273c6c3632869423464b90a5
    ;;
*) exit 1 ;;
esac

destination=$1
work=$(mktemp -d "$destination.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p lists/partial cache/archives/partial source

# shellcheck disable=SC2016  # $(REPO_URI) is apt's own syntax.
mirrors=$(apt-get indextargets --no-release-info --format '$(REPO_URI)' \
    "Release: $suite" 'Component: main' | sort -u)
private=(-qq -o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=$(id -un)")

for mirror in $mirrors; do
    echo "deb-src $mirror $suite main" >sources.list
    apt-get "${private[@]}" update &&
        apt-get "${private[@]}" source --download-only libzstd >/dev/null && break
done

echo "$sha256  $archive" | sha256sum --check --quiet
tar -xf "$archive" -C source --strip-components=1 --no-same-owner
mv source "$destination"
