# bash completion for qarnmsg. Subcommands, options and type names come from
# the tool's own help and schema at completion time, so they cannot drift.
_qarnmsg() {
  local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} words
  if ((COMP_CWORD == 1)); then
    words="$("$tool" --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p') --help --version"
  elif [[ $cur == -* ]]; then
    words=$("$tool" "${COMP_WORDS[1]}" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
  elif ((COMP_CWORD == 2)) && "$tool" "${COMP_WORDS[1]}" --help 2>/dev/null | grep -q '^  TYPE '; then
    words=$("$tool" schema 2>/dev/null | sed -n 's/^message \([A-Za-z0-9_]*\) {$/\1/p')
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -o filenames -F _qarnmsg qarnmsg
