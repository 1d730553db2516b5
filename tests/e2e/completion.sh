#!/usr/bin/env bash
# The bash completion: what it offers for a line, split into words as bash splits them (at
# blanks and at "=" and ":"), against what sgrenum takes.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=../../completions/sgrenum.bash
. "$(dirname "$0")/../../completions/sgrenum.bash"

# A stand-in for sgrenum -ports: the ports of the back end asked for, or of both.
cat >"$TOP/ports" <<'EOF'
#!/usr/bin/env bash
[ "$1" = -ports ] || exit 1
if [ "${3:-jack}" = jack ]; then
  printf 'input  jack Prophet X:out\noutput jack Prophet X:in\n'
  printf 'output jack Prophet X:in\n'  # a name listed twice is offered once
fi
if [ "${3:-alsa}" = alsa ]; then printf 'input  alsa Midi Through Port-0\n'; fi
EOF
chmod +x "$TOP/ports"

# complete_line LINE: sets COMP_LINE, COMP_POINT, COMP_WORDS and COMP_CWORD as bash does
# for LINE with the point at its end, calls the completion and prints its answers, one a
# line.
complete_line() {
  local line=$1 word="" index character
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  for ((index = 0; index < ${#line}; index++)); do
    character=${line:index:1}
    case $character in
      \\) word+=${line:index:2} && index=$((index + 1)) ;;
      ' ') [ -n "$word" ] && COMP_WORDS+=("$word") && word="" ;;
      = | :) [ -n "$word" ] && COMP_WORDS+=("$word") && word="" && COMP_WORDS+=("$character") ;;
      *) word+=$character ;;
    esac
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _sgrenum
  [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
}

# offers LINE WORDS...: the completion of LINE offers exactly WORDS, in this order.
offers() {
  local line=$1
  shift
  new_case "offers: $line"
  local got want
  got=$(complete_line "$line")
  want=$( [ $# -eq 0 ] || printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "offers [$(echo "$got" | tr '\n' ' ')], want [$*]"
}

# offers_with LINE WORD: WORD is among the answers; offers_not LINE WORD: it is not.
offers_with() {
  new_case "offers $2: $1"
  complete_line "$1" | grep -qxF -- "$2" || fail "$2 not offered"
}
offers_not() {
  new_case "does not offer $2: $1"
  if complete_line "$1" | grep -qxF -- "$2"; then fail "$2 offered"; fi
}

# Banks: a bank named already is refused ("U1 is named twice"), and only these spellings
# are banks.
offers 'sgrenum -fetch U1,' U1,U2 U1,U3 U1,U4 U1,F1 U1,F2 U1,F3 U1,F4 U1,A1 U1,A2 U1,A3 U1,A4 U1,edit
offers 'sgrenum -fetch U1,A2,A' U1,A2,A1 U1,A2,A3 U1,A2,A4
offers 'sgrenum --fetch edit,U3,e'
offers 'sgrenum -fetch u'
offers 'sgrenum -fetch U' U1 U2 U3 U4
# After a program or a run, typed with a blank, a bank could be one it names: none offered.
offers 'sgrenum -fetch U1\ P5,U'
offers 'sgrenum -fetch Edit\ buffer,e'

# Groups, in the case typed; the other of -f and -t given, its group is not offered.
offers 'sgrenum -f u1' u1 u10 u11 u12 u13 u14 u15 u16 u17 u18 u19
offers 'sgrenum --t a3' a3 a30 a31 a32
offers 'sgrenum -f f' f
offers 'sgrenum -f F' F                                # -t may come after
offers 'sgrenum -t F -f F'
offers 'sgrenum -t 9 -f U9'                            # 9 is U9
offers 'sgrenum -t u12 -o out.syx -f U1' U1 U10 U11 U13 U14 U15 U16 U17 U18 U19
offers 'sgrenum -f x'

# Pairs: no group to itself, no group moved twice, in the case typed. Bash's current word
# starts after the last "=", so the answers do too.
offers_not 'sgrenum -map U5=' U5
offers_with 'sgrenum -map U5=' U4
offers_not 'sgrenum -map u5=u' u5
offers_with 'sgrenum -map u5=u' u4
offers_not 'sgrenum -map 5=U' U5
offers 'sgrenum -map U5=U3,U3=U1' U1 U10 U11 U12 U13 U14 U15 U16 U17 U18 U19
offers_not 'sgrenum -map U5=U3,U' U3,U5=
offers_not 'sgrenum -map u5=U3,U' U3,U5=
offers_with 'sgrenum -map U5=U3,U' U3,U3=
offers 'sgrenum -map U5=U3,u3' U3,u3= U3,u30= U3,u31= U3,u32=
offers 'sgrenum -map U' U1= U2= U3= U4= U5= U6= U7= U8= U9= U10= U11= U12= U13= U14= U15= U16= \
  U17= U18= U19= U20= U21= U22= U23= U24= U25= U26= U27= U28= U29= U30= U31= U32=

# Options, with one dash or two.
offers 'sgrenum --li' --lib --lib-was
offers 'sgrenum -no' -no-read-back
offers 'sgrenum --no' --no-read-back
offers 'sgrenum --x'
offers 'sgrenum -re' -receive
offers 'sgrenum --rec' --receive
offers 'sgrenum -receive -p' -ports -port -pause
offers_with 'sgrenum --' --version
offers_not 'sgrenum --' ----version

# Port names, as -ports lists them, quoted for the line; past the ":" bash splits at.
PORTS=$TOP/ports
offers "$PORTS -port " 'Prophet\ X:out' 'Prophet\ X:in' 'Midi\ Through\ Port-0'
offers "$PORTS -port Pro" 'Prophet\ X:out' 'Prophet\ X:in'
offers "$PORTS -port Prophet\\ X:" out in
offers "$PORTS -port Prophet\\ X:i" in
offers "$PORTS -midi alsa --port " 'Midi\ Through\ Port-0'
offers "$PORTS -port x"
offers "$PORTS -receive -port Pro" 'Prophet\ X:out' 'Prophet\ X:in'
offers "$PORTS -port Prophet\\ X:out -f U" U1 U2 U3 U4 U5 U6 U7 U8 U9 U10 U11 U12 U13 U14 U15 \
  U16 U17 U18 U19 U20 U21 U22 U23 U24 U25 U26 U27 U28 U29 U30 U31 U32
offers "$TOP/none -port "                              # no sgrenum to ask: nothing
offers "$PORTS -pause "

finish
