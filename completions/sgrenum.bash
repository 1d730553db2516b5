# bash completion for sgrenum: its options, sample groups after -f and -t, and .syx
# files everywhere else.
_sgrenum() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local previous=${COMP_WORDS[COMP_CWORD - 1]}
  case $previous in
    -f | --f | -t | --t)
      local groups=(F)
      local number
      for number in $(seq 1 32); do groups+=("U$number" "A$number"); done
      mapfile -t COMPREPLY < <(compgen -W "${groups[*]}" -- "$current")
      return
      ;;
  esac
  if [[ $current == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-f -t -o -q -s -l -swap -version" -- "$current")
    return
  fi
  compopt -o filenames 2>/dev/null || true  # outside a completion there is nothing to set
  mapfile -t COMPREPLY < <(compgen -f -X '!*.[sS][yY][xX]' -- "$current"; compgen -d -- "$current")
}
complete -F _sgrenum sgrenum
