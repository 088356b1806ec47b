#!/bin/sh
# Usage: check_man_pages.sh VERSION PAGE...
# Fails when groff or man warns about any page, a page lacks a section a
# reader looks for or has its sections out of the suite's one order, its
# title line does not name the suite's VERSION, its SEE ALSO names the page
# itself or leaves out another of the PAGEs, a line of it is wider than 80
# columns when installed under /usr/local, a display program's page is
# longer than about 100 lines, or an example starts a program by its name
# in the build (spiral) rather than the installed command (kv-spiral). A
# page may be compressed (NAME.SECTION.gz, as a package installs it).
# Installs groff and man-db when they are missing and we are root;
# otherwise skips (exit 77).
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
# but KEYBOARD and SCREEN SIZE, which are the display programs'; a display
# program's page all but TABLE FORMAT, MESSAGES, ENVIRONMENT and EXAMPLES,
# which are the launcher's (the settings the display programs share are
# in the overview page).
order="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|KEYBOARD|SCREEN SIZE|TABLE FORMAT|MESSAGES|EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES|SEE ALSO"
# The sections of the order but those named, as "NAME|SYNOPSIS|...".
all_but() {
  list="|$order|"
  for name in "$@"; do
    list=$(printf '%s' "$list" | sed "s/|$name|/|/")
  done
  list=${list#|}
  printf '%s' "${list%|}"
}
# The overview page has sections of its own.
overview="NAME|DESCRIPTION|THE TERMINAL|KEYBOARD|SIGNALS AND STOPS|LOST AND SLOW TERMINALS|SCREEN SIZE|ENCODINGS AND GLYPHS|ENVIRONMENT|YOUR OWN TABLE|LOCK SCREEN|FILES|SEE ALSO"
# At most this many lines at 80 columns for a display program's page.
most_lines=115
# A page with the paths of an install under /usr/local.
installed() {
  zcat -f "$1" | sed -e 's|@KV_PROGRAM_DIR@|/usr/local/libexec/kv|g' -e 's|@KV_BIN_DIR@|/usr/local/bin|g' \
    -e 's|@KV_BASH_COMPLETION_DIR@|/usr/local/share/bash-completion/completions|g' \
    -e 's|@KV_ZSH_COMPLETION_DIR@|/usr/local/share/zsh/site-functions|g' \
    -e 's|@KV_SYSCONF_TABLE@|/etc/kv-screen-suite/KV_SHUT.TBL|g'
}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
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
  # Rendered as in a UTF-8 locale, whatever this one is: the pages hold
  # Japanese, which man under LANG=C cannot show and warns about.
  for render in "groff -k -Tutf8 -ww -z -man" "man --warnings -l"; do
    warnings=$(zcat -f "$page" | MANWIDTH=80 LC_ALL=C.UTF-8 $render - 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "$page ($render): $warnings" >&2
      status=1
    fi
  done
  installed "$page" >"$scratch/page"
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$scratch/page" 2>/dev/null)
  wide=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 grep '.\{81,\}')
  if [ -n "$wide" ]; then
    printf '%s: lines wider than 80 columns:\n%s\n' "$page" "$wide" >&2
    status=1
  fi
  built_names=$(printf '%s\n' "$text" |
    grep -E "(sh -c '|lock-command \"?|blankerprg |^ +\\$ )(launcher|spiral|duel|bounce|scatter)( |'|\"|$)")
  if [ -n "$built_names" ]; then
    printf '%s: examples that name a program as built, not as installed (kv-...):\n%s\n' \
      "$page" "$built_names" >&2
    status=1
  fi
  case $(basename "$page") in
    kv-launcher.*) required=$(all_but KEYBOARD "SCREEN SIZE") ;;
    kv-screen-suite.*) required=$overview ;;
    *)
      required=$(all_but "TABLE FORMAT" MESSAGES ENVIRONMENT EXAMPLES)
      lines=$(printf '%s\n' "$text" | wc -l)
      if [ "$lines" -gt $most_lines ]; then
        echo "$page: $lines lines at 80 columns, more than $most_lines" >&2
        status=1
      fi
      ;;
  esac
  sections=$(zcat -f "$page" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | paste -sd '|' -)
  if [ "$sections" != "$required" ]; then
    echo "$page: sections $sections, expected $required (in the order $order)" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "$# pages render without warnings, their sections in order, 80 columns wide, each naming the others"
exit $status
