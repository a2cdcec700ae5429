#!/usr/bin/env bash
# The compile of a program source behind its wall (cmake/walls.cmake): the
# compiler launcher of every program library. Runs the compile, then reads
# the dependency file the compiler wrote (-MF) and fails the compile, with
# the object removed, when the object depends on a file that is neither in
# one of the program's folders nor among what wall_allowed.cpp (the
# standard headers a program source may use, and kernel/'s own headers)
# reaches when compiled by the same command. That set is found once for
# each command line and kept in WALLS_DIR/allowed/. Paths are compared
# resolved, so neither `..` nor a link leads around the wall.
# Usage: wall_check.sh WALLS_DIR SOURCE_ROOT FOLDER... -- COMPILER ARGUMENTS...
#   FOLDER: a folder of SOURCE_ROOT that program sources may depend on.
set -uo pipefail
set -f  # no file name globbing of the words of a dependency file
walls=$1
root=$(realpath -- "$2")
shift 2
folders=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do folders+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: wall_check.sh WALLS_DIR SOURCE_ROOT FOLDER... -- COMPILER ARGUMENTS..." >&2; exit 2; }
shift
command=("$@")
allowed_source=$(dirname "$(realpath -- "$0")")/wall_allowed.cpp

# Where the command names the object, its dependency file and its source.
object= depfile= source=
for ((i = 0; i + 1 < ${#command[@]}; i++)); do
  case ${command[i]} in
    -o) object=${command[i + 1]} ;;
    -MF) depfile=${command[i + 1]} ;;
    -c) source=${command[i + 1]} ;;
  esac
done
if [ -z "$object" ] || [ -z "$depfile" ] || [ -z "$source" ]; then
  echo "wall: the compile command names no object (-o), dependency file (-MF) or source (-c): ${command[*]}" >&2
  exit 2
fi

# The command with another source, object and dependency file.
command_for() {
  local i
  out=("${command[@]}")
  for ((i = 0; i + 1 < ${#out[@]}; i++)); do
    case ${out[i]} in
      -o | -MT) out[i + 1]=$2 ;;
      -MF) out[i + 1]=$3 ;;
      -c) out[i + 1]=$1 ;;
    esac
  done
}

# The files a dependency file lists, one a line as written: continuation
# lines joined, each rule's target left out, escaped spaces, '#' and '$'
# read back.
prerequisites() {
  local text word
  text=$(<"$1") || return 1
  text=${text//$'\\\n'/ }
  text=${text//'\ '/$'\x01'}
  text=${text//'\#'/#}
  text=${text//'$$'/$}
  for word in $text; do
    [[ $word == *: ]] && continue
    printf '%s\n' "${word//$'\x01'/ }"
  done
}

"${command[@]}" || exit
mapfile -t written < <(prerequisites "$depfile")
mapfile -t resolved < <(realpath -m -- "${written[@]}")

# What wall_allowed.cpp reaches with this command line: a list kept under a
# hash of the line (without the file names that differ from source to
# source), made again when any file it names has changed since.
command_for @ @ @
key=$(printf '%s\0' "${out[@]}" | md5sum)
list=$walls/allowed/${key%% *}
fresh=0
if [ -f "$list" ]; then
  fresh=1
  while IFS= read -r file; do
    [ -e "$file" ] && ! [ "$file" -nt "$list" ] || { fresh=0; break; }
  done <"$list"
fi
if [ $fresh = 0 ]; then
  mkdir -p "$walls/allowed"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  command_for "$allowed_source" "$scratch/allowed.o" "$scratch/allowed.d"
  # kernel/'s root, for a library that does not link kernel (assets).
  if ! "${out[@]}" "-I$walls/kernel"; then
    echo "wall: $allowed_source does not compile with the command of $source" >&2
    exit 1
  fi
  prerequisites "$scratch/allowed.d" | xargs -d '\n' realpath -m -- >"$scratch/list"
  mv -f "$scratch/list" "$list"
fi
declare -A allowed
while IFS= read -r file; do allowed[$file]=1; done <"$list"

# The first file is the source itself.
outside=()
for ((i = 1; i < ${#resolved[@]}; i++)); do
  file=${resolved[i]}
  [ -n "${allowed[$file]:-}" ] && continue
  for folder in "${folders[@]}"; do
    [[ $file == "$root/$folder/"* ]] && continue 2
  done
  outside+=("$i")
done
[ ${#outside[@]} -eq 0 ] && exit 0

# The first file outside, named from the tree's top when it is in the tree,
# and as the compiler reached it when that differs.
first=${outside[0]}
what=${resolved[first]#"$root/"}
[ "${written[first]}" = "${resolved[first]}" ] || what="$what (reached as ${written[first]})"
others=""
[ ${#outside[@]} -gt 1 ] && others=" (and $((${#outside[@]} - 1)) more files outside the wall)"
echo "wall: $source depends on $what$others: a program source may depend only on the program's folders, kernel/ and the standard headers of cmake/wall_allowed.cpp (cmake/walls.cmake)" >&2
rm -f "$object"
exit 1
