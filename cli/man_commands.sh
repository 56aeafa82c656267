#!/bin/sh
# Writes help2man's include file: every command's own --help under "COMMAND DETAILS".
# usage: man_commands.sh TARNWICK_CLI OUT
set -eu
cli=$1
out=$2
{
  echo "[COMMAND DETAILS]"
  "$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' |
    while read -r command; do
      echo ".SS $command"
      echo ".nf"
      # roff: a backslash is written twice, a line starting with . or ' is escaped.
      "$cli" "$command" --help | sed -e 's/\\/\\\\/g' -e "s/^\([.']\)/\\\\\&\1/"
      echo ".fi"
    done
} >"$out"
