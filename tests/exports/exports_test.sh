#!/usr/bin/env bash
# Lists the dynamic symbols of a built library (nm -D for ELF, the export
# table of objdump -p for a DLL) and checks that it lets out only its own
# names: for the codec library, exactly the functions tta.h declares with
# TTA_API, plus the classes of namespace tta; for the component, its COM
# entry points (and test hooks), the classes, and C functions named tta_*.
# Usage: exports_test.sh library|component FILE NM OBJDUMP TTA_H
set -euo pipefail
kind=$1 file=$2 nm=$3 objdump=$4 header=$5
fail() { echo "exports_test: $file: $*" >&2; exit 1; }
[[ -f $file ]] || fail "no such file"

if [[ $file == *.dll ]]; then
  names=$("$objdump" -p "$file" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && NF == 0 {on = 0} on {print $NF}')
else
  # Defined symbols only; A entries are version nodes, not symbols.
  names=$("$nm" -D --defined-only "$file" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}')
fi
[[ -n $names ]] || fail "no exported symbols found"

bad=() c_names=()
while IFS=$'\t' read -r name shown; do
  if [[ $name == _Z* ]]; then
    [[ $shown =~ ^(tta::|typeinfo\ for\ tta::|typeinfo\ name\ for\ tta::|vtable\ for\ tta::) ||
       $shown == 'tta_binary_version()' ]] || bad+=("$shown")
  elif [[ $name =~ ^tta_[a-z0-9_]+$ ]]; then
    c_names+=("$name")
  elif [[ $kind == component && $name =~ ^(DllGetClassObject|DllCanUnloadNow|pelk_test_hooks)$ ]]; then
    :
  else
    bad+=("$name")
  fi
done < <(paste <(printf '%s\n' "$names") <(printf '%s\n' "$names" | c++filt))
((${#bad[@]} == 0)) || fail "exports names that are not its own:$(printf '\n  %s' "${bad[@]}")"

shown=$(printf '%s\n' "$names" | c++filt)
for class in tta_decoder tta_encoder tta_exception; do
  grep -qx "vtable for tta::$class" <<<"$shown" || fail "does not export tta::$class"
done
grep -qx 'tta_binary_version()' <<<"$shown" || fail "does not export tta_binary_version()"
if [[ $kind == component ]]; then
  grep -qx DllGetClassObject <<<"$names" || fail "does not export DllGetClassObject"
  grep -qx DllCanUnloadNow <<<"$names" || fail "does not export DllCanUnloadNow"
else
  # The C interface exported is the one the header declares, no more, no less.
  declared=$(grep -v '^ *#' "$header" | tr '\n' ' ' | grep -o 'TTA_API [^(;]*(' | sed -E 's/.*[ *]([a-z_0-9]+) *\($/\1/' | sort -u)
  exported=$(printf '%s\n' "${c_names[@]}" | sort -u)
  missing=$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))
  extra=$(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))
  [[ -z $missing ]] || fail "declared in tta.h but not exported:$(printf '\n  %s' $missing)"
  [[ -z $extra ]] || fail "exported but not declared in tta.h:$(printf '\n  %s' $extra)"
fi
echo "exports of $(basename "$file") ok: $(wc -l <<<"$names") symbols"
