# bash completion for sgrenum: its options, sample groups after -f and -t, FROM=TO pairs
# after -map, folders after -lib and -lib-was, banks after -fetch (the ones typed so far
# stay), the back ends after -midi, nothing after -port and -pause, and .syx files
# everywhere else.
# After -map: the pairs typed so far stay, and the one being typed completes its FROM, then
# its TO. Bash splits words at "=" too, so the whole word is taken from the line and the
# part before bash's own current word is left out of the answers.
_sgrenum_map_pairs() {
  local current=$1 typed previous
  if [ -n "${COMP_LINE-}" ]; then
    local line=${COMP_LINE:0:${COMP_POINT:-${#COMP_LINE}}}
    typed=${line##*[[:space:]]}
    local before=${line%"$typed"}
    before=${before%"${before##*[![:space:]]}"}
    previous=${before##*[[:space:]]}
  else
    typed=$current
    previous=${COMP_WORDS[COMP_CWORD - 1]}
  fi
  case $previous in
    -map | --map) ;;
    *) return 1 ;;
  esac
  local prefix="" pair=${typed##*,} groups=(F) number group words=()
  [[ $typed == *,* ]] && prefix="${typed%,*},"
  for number in $(seq 1 32); do groups+=("U$number" "A$number"); done
  if [[ $pair == *=* ]]; then
    for group in "${groups[@]}"; do words+=("$prefix${pair%%=*}=$group"); done
  else
    for group in "${groups[@]}"; do words+=("$prefix$group="); done
    compopt -o nospace 2>/dev/null || true
  fi
  local strip=${typed%"$current"} word
  COMPREPLY=()
  for word in "${words[@]}"; do
    [[ $word == "$typed"* ]] && COMPREPLY+=("${word#"$strip"}")
  done
  return 0
}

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
    -lib | --lib | -lib-was | --lib-was)
      compopt -o filenames 2>/dev/null || true
      mapfile -t COMPREPLY < <(compgen -d -- "$current")
      return
      ;;
    -fetch | --fetch)
      local prefix="" bank banks=()
      [[ $current == *,* ]] && prefix="${current%,*},"
      for bank in U1 U2 U3 U4 F1 F2 F3 F4 A1 A2 A3 A4 edit; do banks+=("$prefix$bank"); done
      mapfile -t COMPREPLY < <(compgen -W "${banks[*]}" -- "$current")
      return
      ;;
    -midi | --midi)
      mapfile -t COMPREPLY < <(compgen -W "alsa jack" -- "$current")
      return
      ;;
    -port | --port | -pause | --pause)
      COMPREPLY=()
      return
      ;;
  esac
  if _sgrenum_map_pairs "$current"; then return; fi
  if [[ $current == -* ]]; then
    local options="-f -t -o -q -s -l -swap -map -lib -lib-was -version -ports -fetch -send -port"
    options+=" -backup -all -pause -cable -no-read-back -midi"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    return
  fi
  compopt -o filenames 2>/dev/null || true  # outside a completion there is nothing to set
  mapfile -t COMPREPLY < <(compgen -f -X '!*.[sS][yY][xX]' -- "$current"; compgen -d -- "$current")
}
complete -F _sgrenum sgrenum
