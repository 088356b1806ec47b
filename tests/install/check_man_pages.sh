#!/bin/sh
# Usage: check_man_pages.sh VERSION PAGE...
# Fails when groff or man warns about any page, a page lacks a section a
# reader looks for or has its sections out of the suite's one order, its
# title line does not name the suite's VERSION, or its SEE ALSO names the
# page itself or leaves out another of the PAGEs. A page may be compressed
# (NAME.SECTION.gz, as a package installs it). Installs groff and man-db
# when they are missing and we are root; otherwise skips (exit 77).
here=$(dirname "$0")
if ! command -v groff >/dev/null 2>&1 || ! command -v man >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    "$here/../../tools/need-packages" groff:groff-base man:man-db >&2
  fi
  if ! command -v groff >/dev/null 2>&1 || ! command -v man >/dev/null 2>&1; then
    echo "groff or man missing: skipped" >&2
    exit 77
  fi
fi
version=$1
shift
# The suite's one order of sections: the launcher's page has all of them
# but KEYBOARD, SCREEN SIZE and NOTES, which are the display programs'; a
# display program's page all but TABLE FORMAT, MESSAGES and EXAMPLES,
# which are the launcher's.
order="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|KEYBOARD|SCREEN SIZE|TABLE FORMAT|MESSAGES|EXIT STATUS|ENVIRONMENT|FILES|NOTES|EXAMPLES|SEE ALSO"
# The sections of the order but those named, as "NAME|SYNOPSIS|...".
all_but() {
  list="|$order|"
  for name in "$@"; do
    list=$(printf '%s' "$list" | sed "s/|$name|/|/")
  done
  list=${list#|}
  printf '%s' "${list%|}"
}
# "NAME(SECTION)" of a page's file: kv-duel.6.gz is kv-duel(6).
reference() {
  base=$(basename "$1" .gz)
  printf '%s(%s)' "${base%.*}" "${base##*.}"
}
# The pages a page's SEE ALSO names, one "NAME(SECTION)" a line.
see_also() {
  zcat -f "$1" | sed -n '/^\.SH "\{0,1\}SEE ALSO"\{0,1\}$/,/^\.SH /p' | sed 's/\\-/-/g' |
    sed -n 's/^\.B[IR]* \([^ ]*\) (\([^)]*\)).*/\1(\2)/p'
}
status=0
for page in "$@"; do
  own=$(reference "$page")
  named=$(see_also "$page")
  if printf '%s\n' "$named" | grep -qxF "$own"; then
    echo "$page: SEE ALSO names the page itself, $own" >&2
    status=1
  fi
  for other in "$@"; do
    reference=$(reference "$other")
    if [ "$reference" != "$own" ] && ! printf '%s\n' "$named" | grep -qxF "$reference"; then
      echo "$page: SEE ALSO leaves out $reference" >&2
      status=1
    fi
  done
  if ! zcat -f "$page" | grep -q "^\.TH .* \"KV screen suite $version\" "; then
    echo "$page: the title line does not name version $version" >&2
    status=1
  fi
  for render in "groff -k -Tutf8 -ww -z -man" "man --warnings -l"; do
    warnings=$(zcat -f "$page" | MANWIDTH=80 $render - 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "$page ($render): $warnings" >&2
      status=1
    fi
  done
  case $(basename "$page") in
    kv-launcher.*) required=$(all_but KEYBOARD "SCREEN SIZE" NOTES) ;;
    *) required=$(all_but "TABLE FORMAT" MESSAGES EXAMPLES) ;;
  esac
  sections=$(zcat -f "$page" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | paste -sd '|' -)
  if [ "$sections" != "$required" ]; then
    echo "$page: sections $sections, expected $required (in the order $order)" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "$# pages render without warnings, their sections in order, each naming the others"
exit $status
