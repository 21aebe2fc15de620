#!/bin/bash
# Counts, over a folder of real-world LZH archives, the archives each reader
# fails to extract, and where our bytes differ from lhasa's. Run by hand:
#
#   bench/realworld_count.sh [--lzh PATH]... FOLDER
#
# Each --lzh adds one build of our tool (default: build/tools/lzh), so a
# before/after comparison runs in one go. Readers that are not installed
# (lhasa, 7zz, bsdtar, unar) are left out. An archive counts as failed for a
# reader when the reader exits with an error or extracts nothing at all
# (no file, folder or link).
# "differs" counts archives where our tool and lhasa both succeed but the
# extracted trees (names compared without case, and bytes) are not the same.
# Nothing here is needed to build or test the project.
set -euo pipefail

ours=()
while [ $# -gt 1 ] && [ "$1" = "--lzh" ]; do
  ours+=("$(readlink -f "$2")")
  shift 2
done
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 [--lzh PATH]... FOLDER" >&2
  exit 2
fi
folder=$(readlink -f "$1")
[ ${#ours[@]} -eq 0 ] && ours=("$(readlink -f "$(dirname "$0")/../build/tools/lzh")")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The extracted tree as "lower-cased path  sha1" lines.
tree_of() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha1sum |
    awk '{ h = $1; $1 = ""; sub(/^ \.\//, ""); print tolower($0) "  " h }' | sort)
}

# extract TOOL ARCHIVE DIR: 0 when the tool succeeded and wrote a file.
extract() {
  local tool=$1 arc=$2 dir=$3 rc
  mkdir -p "$dir"
  case $tool in
    lhasa) (cd "$dir" && lhasa xq "$arc") >/dev/null 2>&1 ;;
    7zz) 7zz x -y -o"$dir" "$arc" >/dev/null 2>&1 ;;
    bsdtar) (cd "$dir" && bsdtar -xf "$arc") >/dev/null 2>&1 ;;
    unar) unar -q -f -o "$dir" "$arc" >/dev/null 2>&1 ;;
    *) (cd "$dir" && "$tool" x "$arc") >/dev/null 2>&1 </dev/null ;;
  esac
  rc=$?
  [ $rc -eq 0 ] && [ -n "$(find "$dir" -mindepth 1 -print -quit)" ]
}

peers=()
for p in lhasa 7zz bsdtar unar; do command -v "$p" >/dev/null && peers+=("$p"); done
tools=("${ours[@]}" "${peers[@]}")

declare -A failed differs
for t in "${tools[@]}"; do failed[$t]=0; differs[$t]=0; done
archives=0

printf '%-44s' "archive"
for i in "${!ours[@]}"; do printf ' %-10s' "ours-$((i + 1))"; done
for t in "${peers[@]}"; do printf ' %-10s' "$t"; done
echo
while IFS= read -r -d '' arc; do
  case $arc in *.lzh | *.LZH | *.lha | *.LHA | *.lzs | *.LZS | *.exe | *.EXE | *.com | *.COM | *.run | *.tos | *.x) ;; *) continue ;; esac
  archives=$((archives + 1))
  rel=${arc#"$folder"/}
  n=0
  lhasaOk=1
  if command -v lhasa >/dev/null; then
    extract lhasa "$arc" "$work/lhasa-ref" || lhasaOk=0
  fi
  line=$(printf '%-44s' "$rel")
  for t in "${tools[@]}"; do
    n=$((n + 1))
    d="$work/$n"
    rm -rf "$d"
    if extract "$t" "$arc" "$d"; then
      mark=ok
      if [ $n -le ${#ours[@]} ] && [ $lhasaOk -eq 1 ] && command -v lhasa >/dev/null &&
        [ "$(tree_of "$d")" != "$(tree_of "$work/lhasa-ref")" ]; then
        mark=differs
        differs[$t]=$((differs[$t] + 1))
      fi
    else
      mark=FAIL
      failed[$t]=$((failed[$t] + 1))
    fi
    line+=$(printf ' %-10s' "$mark")
  done
  rm -rf "$work/lhasa-ref"
  echo "$line"
done < <(find "$folder" -type f -print0 | sort -z)

echo
echo "archives: $archives"
for i in "${!ours[@]}"; do echo "ours-$((i + 1)) = ${ours[$i]}"; done
for t in "${tools[@]}"; do
  printf '%-60s failed %3d' "$t" "${failed[$t]}"
  [ "${differs[$t]}" -gt 0 ] && printf '   differs from lhasa %3d' "${differs[$t]}"
  echo
done
