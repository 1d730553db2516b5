#!/usr/bin/env bash
# The examples of the README, the owner's guide and the man page, run as written: each
# shown session (its lines that start with "$ " and the output shown under each) runs in a
# copy of the project's root with its example file and libraries, and what each command
# prints, both streams as on one terminal, is compared with the lines shown. A first or
# last shown line of "..." stands for the lines before or after; blanks at the ends of lines are not compared. The sessions with the instrument (-ports, -port) need
# one and are left to the JACK suite; they are counted apart.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
: "${SGRENUM_SOURCES:?}"

mkdir -p "$TOP/bin"
printf '#!/usr/bin/env bash\nexec %s %q "$@"\n' "$RUNNER" "$SGRENUM" >"$TOP/bin/sgrenum"
chmod +x "$TOP/bin/sgrenum"
skipped=0

# sessions FILE: the shown sessions of FILE, each line of a session on a line of its own
# and an empty line after each session. Markdown shows them indented by four spaces; the
# man page between .RS and .RE, with its escapes.
sessions() {
  case $1 in
    *.md)
      awk '/^    / { line = substr($0, 5); if (!open && line ~ /^\$ /) open = 1
                     if (open) print line; next }
           { if (open) print ""; open = 0 } END { if (open) print "" }' "$1"
      ;;
    *)
      awk '/^\.RS/ { open = 1; next } /^\.RE/ { if (open) print ""; open = 0; next }
           open { gsub(/\\-/, "-"); gsub(/\\\\/, "\\"); print }' "$1" |
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /^\$ / { print }'
      ;;
  esac
}

# run_session NAME LINES: runs one session in a fresh copy of the examples.
run_session() {
  local name=$1 lines=$2
  if grep -qE '^\$ .*-port' <<<"$lines"; then
    skipped=$((skipped + 1))
    return
  fi
  new_case "$name: $(head -n 1 <<<"$lines")"
  cp -a "$SGRENUM_SOURCES/examples" examples
  local command="" shown="" line
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    if [[ $line == '$ '* ]]; then
      [ -n "$command" ] && compare_command "$command" "$shown"
      command=${line#\$ }
      shown=""
    else
      shown+="$line"$'\n'
    fi
  done <<<"$lines"
  [ -n "$command" ] && compare_command "$command" "$shown"
}

# compare_command COMMAND SHOWN: the command's output is the lines shown (or starts with
# them, when the last is "...").
compare_command() {
  local got want=$2
  # The docs keep no blanks at the ends of lines; the report's columns leave some there.
  got=$(PATH="$TOP/bin:$PATH" bash -c "$1" 2>&1 </dev/null | sed 's/[[:space:]]*$//')$'\n'
  [ "$got" = $'\n' ] && got=""
  if [[ $want == *$'...\n' ]]; then
    want=${want%$'...\n'}
    got=${got:0:${#want}}
  elif [[ $want == $'...\n'* ]]; then
    want=${want#$'...\n'}
    [ "${#got}" -gt "${#want}" ] && got=${got: -${#want}}
  fi
  [ "$got" = "$want" ] || fail "$1 printed:"$'\n'"$got"$'\n'"shown:"$'\n'"$want"
}

for doc in README.md docs/guide.md docs/sgrenum.1.in; do
  session="" count=0
  while IFS= read -r line; do
    if [ -z "$line" ]; then
      if [ -n "$session" ]; then
        count=$((count + 1))
        run_session "$doc" "$session"
      fi
      session=""
    else
      session+="$line"$'\n'
    fi
  done < <(sessions "$SGRENUM_SOURCES/$doc")
  # A document whose sessions the reader above misses would pass without a case.
  [ "$count" -gt 0 ] || { new_case "$doc"; fail "no session found"; }
done
echo "$skipped sessions with the instrument left to the JACK suite"
finish
