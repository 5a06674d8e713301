#!/usr/bin/env bash
# Prints 12 or 13 on those releases of Debian, and nothing on any other system.
case $(grep -s '^VERSION_CODENAME=' /etc/os-release) in
*=bookworm) echo 12 ;;
*=trixie) echo 13 ;;
esac
