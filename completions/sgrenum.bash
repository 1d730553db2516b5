# bash completion for sgrenum: its options (with one dash or two), sample groups after -f
# and -t (in the case typed, the other one's group left out), FROM=TO pairs after -map,
# folders after -lib and -lib-was, banks after -fetch (the ones typed so far stay, and are
# not offered again; nothing after a program or run), the back ends after -midi, the port
# names -ports lists after -port (of -fetch, -receive or -send), nothing after -pause, and
# .syx files everywhere else. Only what the tool takes is offered.

# The groups, upper case, or lower case when the word typed so far starts with a lower-case
# letter (sgrenum takes u5 as U5).
_sgrenum_groups() {
  local number groups=(F)
  for number in $(seq 1 32); do groups+=("U$number" "A$number"); done
  if [[ ${1:0:1} == [[:lower:]] ]]; then groups=("${groups[@],,}"); fi
  printf '%s\n' "${groups[@]}"
}

# A group as sgrenum reads it: any case, a bare number a user group (9 is U9).
_sgrenum_group_key() {
  local group=${1^^}
  [[ $group == [0-9]* ]] && group="U$group"
  printf '%s' "$group"
}

# The group the other of -f and -t names on the line, as a key: equal groups are refused.
_sgrenum_other_group() {
  local wanted=$1 index
  for ((index = 1; index < ${#COMP_WORDS[@]} - 1; index++)); do
    [ "$index" -eq "$COMP_CWORD" ] && continue
    case ${COMP_WORDS[index]} in
      "-$wanted" | "--$wanted") _sgrenum_group_key "${COMP_WORDS[index + 1]}" ;;
    esac
  done
}

# After -map: the pairs typed so far stay, and the one being typed completes its FROM (not
# one moved already), then its TO (not its FROM). Bash splits words at "=" too, so the whole
# word is taken from the line and the part before bash's own current word is left out of
# the answers.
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
  local prefix="" pair=${typed##*,} group words=() moved=() earlier
  if [[ $typed == *,* ]]; then
    prefix="${typed%,*},"
    IFS=, read -r -a earlier <<<"${typed%,*}"
    for group in "${earlier[@]}"; do moved+=("$(_sgrenum_group_key "${group%%=*}")"); done
  fi
  if [[ $pair == *=* ]]; then
    local from=${pair%%=*}
    for group in $(_sgrenum_groups "${pair#*=}"); do
      [ "$(_sgrenum_group_key "$group")" = "$(_sgrenum_group_key "$from")" ] && continue
      words+=("$prefix$from=$group")
    done
  else
    for group in $(_sgrenum_groups "$pair"); do
      [[ " ${moved[*]} " == *" $(_sgrenum_group_key "$group") "* ]] && continue
      words+=("$prefix$group=")
    done
    compopt -o nospace 2>/dev/null || true
  fi
  local strip=${typed%"$current"} word
  COMPREPLY=()
  for word in "${words[@]}"; do
    [[ $word == "$typed"* ]] && COMPREPLY+=("${word#"$strip"}")
  done
  return 0
}

# The text typed so far as -port's value, from the line: bash splits words at ":" too, and
# a JACK port's name has one.
_sgrenum_port_value() {
  local line=${COMP_LINE:0:${COMP_POINT:-${#COMP_LINE}}}
  [[ $line =~ [[:space:]]--?port[[:space:]]+((\\.|[^[:space:]\\])*)$ ]] || return 1
  printf '%s' "${BASH_REMATCH[1]}"
}

# The names of the ports that -ports lists, on the back end of the line's -midi if it has
# one, quoted for the line: the whole name of an input or an output picks both. The part
# typed before bash's own current word is left out of the answers.
_sgrenum_port_names() {
  local current=$1 typed=$2 program=${COMP_WORDS[0]} midi=() index line name quoted
  for ((index = 1; index < ${#COMP_WORDS[@]} - 1; index++)); do
    case ${COMP_WORDS[index]} in
      -midi | --midi) midi=(-midi "${COMP_WORDS[index + 1]}") ;;
    esac
  done
  local plain=${typed//\\/} strip=${typed%"$current"}
  COMPREPLY=()
  while IFS= read -r line; do
    read -r _ _ name <<<"$line"
    [[ -n $name && $name == "$plain"* ]] || continue
    quoted=$(printf '%q' "$name")
    [[ " ${COMPREPLY[*]} " == *" ${quoted#"$strip"} "* ]] && continue
    COMPREPLY+=("${quoted#"$strip"}")
  done < <(timeout 5 "$program" -ports "${midi[@]}" 2>/dev/null)
}

_sgrenum() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local previous=${COMP_WORDS[COMP_CWORD - 1]} port_value
  if [ -n "${COMP_LINE-}" ] && port_value=$(_sgrenum_port_value); then
    _sgrenum_port_names "$current" "$port_value"
    return
  fi
  case $previous in
    -f | --f | -t | --t)
      local other group groups=()
      [[ $previous == *f ]] && other=$(_sgrenum_other_group t) || other=$(_sgrenum_other_group f)
      # Neither given counts as the factory group.
      for group in $(_sgrenum_groups "$current"); do
        [ -n "$other" ] && [ "$(_sgrenum_group_key "$group")" = "$other" ] && continue
        groups+=("$group")
      done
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
      # Programs and runs ("U1 P5") are typed with a blank, quoted or escaped: a bank offered
      # after them could be one they name already, so nothing is.
      if [[ $current == *[[:blank:]\\\"\']* ]]; then
        COMPREPLY=()
        return
      fi
      for bank in U1 U2 U3 U4 F1 F2 F3 F4 A1 A2 A3 A4 edit; do
        [[ ,$prefix == *",$bank,"* ]] && continue
        banks+=("$prefix$bank")
      done
      mapfile -t COMPREPLY < <(compgen -W "${banks[*]}" -- "$current")
      return
      ;;
    -midi | --midi)
      mapfile -t COMPREPLY < <(compgen -W "alsa jack" -- "$current")
      return
      ;;
    -port | --port)
      _sgrenum_port_names "$current" "$current"
      return
      ;;
    -pause | --pause)
      COMPREPLY=()
      return
      ;;
  esac
  if _sgrenum_map_pairs "$current"; then return; fi
  if [[ $current == -* ]]; then
    local options="-f -t -o -q -s -l -swap -map -lib -lib-was -version -ports -fetch -receive -send"
    options+=" -port -backup -all -pause -cable -no-read-back -midi"
    if [[ $current == --* ]]; then options=" $options" && options=${options// -/ --}; fi
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    return
  fi
  compopt -o filenames 2>/dev/null || true  # outside a completion there is nothing to set
  mapfile -t COMPREPLY < <(compgen -f -X '!*.[sS][yY][xX]' -- "$current"; compgen -d -- "$current")
}
complete -F _sgrenum sgrenum
