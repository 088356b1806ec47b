#!/bin/sh
# Usage: check_package_docs.sh SOURCE_DIR
# The README as the package ships it: debian/docs names it, and every file
# it links to is where the link points once debian/readme-pictures has put
# the pictures beside it. And the README's block that installs the package
# works as pasted, both by root on a system without sudo and by a user
# with sudo, though /usr/games is not in root's PATH: it runs here with
# make, dpkg, sudo and the installed launcher stood in for. Its examples
# name the commands as installed (kv-spiral).
cd "$1" || exit 1
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
status=0

doc=$scratch/doc
mkdir -p "$doc"
while read -r file; do
  cp "$file" "$doc/" || status=1
done <debian/docs
if [ ! -f "$doc/README.md" ]; then
  echo "debian/docs does not ship README.md" >&2
  status=1
fi
debian/readme-pictures "$doc" || status=1
for target in $(grep -o '](\([^)#][^)]*\))' README.md | sed 's/^](\(.*\))$/\1/' | grep -v '://'); do
  if [ ! -e "$doc/$target" ]; then
    echo "README.md links to $target, which the package does not hold beside it" >&2
    status=1
  fi
done

# Examples start the installed commands (kv-spiral), not the names in the
# build (spiral), which are not in PATH once installed.
built_names=$(grep -E "(sh -c '|lock-command \"?|blankerprg |^ +\\$ )(launcher|spiral|duel|bounce|scatter)( |'|\"|$)" README.md)
if [ -n "$built_names" ]; then
  printf 'README.md: examples that name a program as built, not as installed (kv-...):\n%s\n' \
    "$built_names" >&2
  status=1
fi

# The block after the words that introduce it, up to the next line that
# is not indented.
awk '/Install it and take it away again with/ { found = 1; next }
     found && /^    / { in_block = 1; print substr($0, 5); next }
     in_block && !/^ *$/ { exit }' README.md >"$scratch/block"
if ! grep -q 'dpkg -i' "$scratch/block"; then
  echo "README.md: no block installing the package found" >&2
  status=1
fi
# Stand-ins: each writes its name and words into the trail.
mkdir -p "$scratch/bin" "$scratch/games"
for name in make dpkg kv-launcher; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/trail"\n' "$name" "$scratch" >"$scratch/bin/$name"
  chmod +x "$scratch/bin/$name"
done
mv "$scratch/bin/kv-launcher" "$scratch/games/kv-launcher"
for who in root user; do
  rm -f "$scratch/trail"
  uid=0
  [ $who = user ] && uid=1000
  printf '#!/bin/sh\necho %s\n' $uid >"$scratch/bin/id"
  chmod +x "$scratch/bin/id"
  rm -f "$scratch/bin/sudo"
  if [ $who = user ]; then
    printf '#!/bin/sh\necho "sudo $*" >>"%s/trail"\n' "$scratch" >"$scratch/bin/sudo"
    chmod +x "$scratch/bin/sudo"
  fi
  sed "s|/usr/games/|$scratch/games/|g" "$scratch/block" >"$scratch/script"
  # Nothing but the stand-ins in PATH, so that nothing real is installed.
  if ! PATH=$scratch/bin /bin/sh -e "$scratch/script" >"$scratch/out" 2>&1 ||
     ! grep -q '^kv-launcher --check$' "$scratch/trail" 2>/dev/null; then
    printf 'README.md: the package block fails as pasted by %s:\n' $who >&2
    cat "$scratch/block" "$scratch/out" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "the README is in the package with its pictures, and its package block works"
exit $status
