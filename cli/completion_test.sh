#!/bin/bash
# The generated bash completion offers the table's commands, a command's own options and an
# option's values; the zsh one is valid zsh where zsh is installed.
# usage: completion_test.sh BASH_COMPLETION ZSH_COMPLETION
set -u
source "$1"
failed=0
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarnwick_cli
  echo "${COMPREPLY[*]}"
}
expect() {
  local label=$1 want=$2 got=$3
  if [[ " $got " != *" $want "* ]]; then
    echo "FAIL: $label: \"$want\" not in \"$got\""
    failed=1
  fi
}
refuse() {
  local label=$1 unwanted=$2 got=$3
  if [[ " $got " == *" $unwanted "* ]]; then
    echo "FAIL: $label: \"$unwanted\" offered in \"$got\""
    failed=1
  fi
}
expect "commands" organise "$(complete_words tarnwick-cli or)"
expect "commands after --json" compress-pdf "$(complete_words tarnwick-cli --json comp)"
expect "a command's options" --no-link "$(complete_words tarnwick-cli resize --)"
refuse "another command's options" --no-link "$(complete_words tarnwick-cli convert --)"
expect "the hook's options" --bookmarks "$(complete_words tarnwick-cli split --)"
expect "an option's choices" bottom-right "$(complete_words tarnwick-cli watermark --position b)"
expect "output formats" webp "$(complete_words tarnwick-cli convert --format w)"
refuse "formats never written" cr2 "$(complete_words tarnwick-cli convert --format c)"
if command -v zsh >/dev/null && ! zsh -n "$2"; then
  echo "FAIL: the zsh completion does not parse"
  failed=1
fi
[[ $failed == 0 ]] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
