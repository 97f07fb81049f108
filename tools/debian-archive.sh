#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the Debian archive apt uses on this machine: the first deb source that is not the
# security archive, from the one-line lists or the deb822 .sources files. Used by
# tools/test-on.sh for debootstrap and by tools/windows.sh for Allegro's source.
set -eu
{
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /=/ && $i !~ /\]$/) break;
                           if ($(i + 1) !~ /security/) print $i }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk 'BEGIN { RS = ""; FS = "\n" }
             { uris = ""; suites = ""; deb = 0; enabled = 1
               for (i = 1; i <= NF; i++) {
                   if ($i ~ /^Types:.*(^|[ \t])deb([ \t]|$)/) deb = 1
                   if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris); sub(/[ \t].*/, "", uris) }
                   if ($i ~ /^Suites:/) suites = $i
                   if ($i ~ /^Enabled:[ \t]*no/) enabled = 0 }
               if (deb && enabled && uris != "" && suites !~ /security/) print uris }'
} | grep -E '^(https?|file)://' | grep -v -- -security | head -n 1
