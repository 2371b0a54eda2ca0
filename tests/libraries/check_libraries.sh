#!/usr/bin/env bash
# Compares the libraries an executable needs (readelf -d, NEEDED) with a list
# of allowed ones, and the newest glibc symbol version it uses with a limit,
# so that a new dependency is a deliberate choice: add it to the list with
# the reason it may be there.
#
#   check_libraries.sh EXECUTABLE ALLOWED_LIST MAX_GLIBC
# ALLOWED_LIST: one soname a line; text after '#' is a comment.
set -uo pipefail
executable="$1" allowed_file="$2" max_glibc="$3"
status=0
needed="$(readelf -d "$executable" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
if [ -z "$needed" ]; then
  echo "FAIL: readelf found no NEEDED entries in $executable"
  exit 1
fi
allowed="$(sed 's/#.*//; s/[[:space:]]//g; /^$/d' "$allowed_file")"
echo "$executable needs:"
while IFS= read -r library; do
  if grep -qxF "$library" <<<"$allowed"; then
    echo "  ok   $library"
  else
    echo "  FAIL $library is not in $(basename "$allowed_file")"
    status=1
  fi
done <<<"$needed"
newest="$(objdump -T "$executable" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -Vu | tail -n1)"
if [ "$(printf '%s\n%s\n' "$newest" "$max_glibc" | sort -V | tail -n1)" = "$max_glibc" ]; then
  echo "  ok   newest glibc symbol version $newest (at most $max_glibc)"
else
  echo "  FAIL it uses glibc $newest symbols; it may use at most $max_glibc, for instance:"
  objdump -T "$executable" | grep -F "(GLIBC_$newest)" | head -n 5 | sed 's/^/       /'
  status=1
fi
exit "$status"
