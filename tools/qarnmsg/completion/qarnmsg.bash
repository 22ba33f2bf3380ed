# bash completion for qarnmsg. Subcommands, options and type names come from
# the tool's own help and schema at completion time, so they cannot drift.
_qarnmsg() {
  local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} words
  if ((COMP_CWORD == 1)); then
    words="$("$tool" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p') --help --version"
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return
  fi
  local help
  help=$("$tool" "${COMP_WORDS[1]}" --help 2>/dev/null)
  if [[ $cur == -* ]]; then
    words=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return
  fi
  # Options that take a value, as help shows them: "--skip UINT".
  local valued
  valued=" $(sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z0-9-]*\) [A-Z][A-Z0-9_]*\([ :].*\)\{0,1\}$/\2/p' <<<"$help" | tr '\n' ' ') "
  local previous=${COMP_WORDS[COMP_CWORD - 1]}
  if [[ $previous == -o || ($previous == --* && $valued == *" $previous "*) ]]; then
    case $previous in
      -o | --output) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      --format) mapfile -t COMPREPLY < <(compgen -W "npy csv" -- "$cur") ;;
      *) COMPREPLY=() ;;
    esac
    return
  fi
  # Which positional the word is: options and their values do not count.
  local positionals index=0 i raw=0
  mapfile -t positionals < <(sed -n '/^Positionals:/,/^$/ s/^  \([A-Z][A-Z_]*\) .*/\1/p' <<<"$help")
  for ((i = 2; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --raw) raw=1 ;;
      -o) ((i++)) ;;
      --*) [[ $valued == *" ${COMP_WORDS[i]} "* ]] && ((i++)) ;;
      -*) ;;
      *) ((index++)) ;;
    esac
  done
  # decode --raw takes no TYPE.
  [[ $raw == 1 && ${positionals[0]:-} == TYPE ]] && positionals=("${positionals[@]:1}")
  local name=${positionals[index]:-}
  case $name in
    TYPE) words=$("$tool" schema 2>/dev/null | sed -n 's/^message \([A-Za-z0-9_]*\) {$/\1/p') ;;
    NAME) words=$("$tool" schema 2>/dev/null | sed -n 's/^message \([A-Za-z0-9_]*\) {$/\1/p; s/^\/\/ \([a-z_]*\.proto\)$/\1/p') ;;
    *)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -o filenames -F _qarnmsg qarnmsg
