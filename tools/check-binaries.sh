#!/usr/bin/env bash
# Checks the Windows deliverables: machine type, imports only from system DLLs, exports, and
# on i686 that every stdcall export pops the argument bytes its decoration names.
set -uo pipefail
# grep -q stops reading at its first match, and the writer's SIGPIPE would then fail the
# pipe under pipefail: a pipe is searched to its end.
matches() { grep "$@" >/dev/null; }
top=${1:-build}
fail=0
check_dll() {  # $1 dll, $2 expected format text, $3 extra allowed DLL names (regex part)
  local dll=$1 fmt=$2 extra=${3:-}
  [ -f "$dll" ] || { echo "missing: $dll"; fail=1; return; }
  objdump -f "$dll" | matches "$fmt" || { echo "$dll: not $fmt"; fail=1; }
  local bad
  bad=$(objdump -p "$dll" | awk '/DLL Name:/ {print $3}' | grep -viE "^(kernel32|user32|advapi32|msvcrt|ws2_32|setupapi|hid|ucrtbase|api-ms-win-.*${extra:+|$extra})\.dll$" || true)
  [ -z "$bad" ] || { echo "$dll imports non-system DLLs: $bad"; fail=1; }
}
check_dll "$top"/win32/bin/Kolvex.dll pei-i386 Tavrix
check_dll "$top"/win32/bin/Tavrix.dll pei-i386
check_dll "$top"/win64/bin/Kolvex.dll pei-x86-64 Tavrix
check_dll "$top"/win64/bin/Tavrix.dll pei-x86-64
check_dll "$top"/win32/bin/Vantrel.dll pei-i386
check_dll "$top"/win64/bin/Vantrel.dll pei-x86-64
check_dll "$top"/win32/bin/kolvex-doctor.exe pei-i386
check_dll "$top"/win64/bin/kolvex-doctor.exe pei-x86-64

# 32-bit: Kolvex.dll imports exactly the five stdcall-decorated names of the contract from
# Tavrix.dll, which exports those and our extras (looked up at run time, never imported).
want="_tvx_clear@4 _tvx_close@4 _tvx_open@12 _tvx_register_notify@16 _tvx_write@16"
extras="_tvx_describe@16 _tvx_last_error@8 _tvx_register_status@12"
if [ -f "$top"/win32/bin/Tavrix.dll ] && [ -f "$top"/win32/bin/Kolvex.dll ]; then
  exports=$(objdump -p "$top"/win32/bin/Tavrix.dll | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            awk '/\[/ && NR > 1 {print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
  imports=$(objdump -p "$top"/win32/bin/Kolvex.dll | sed -n '/DLL Name: Tavrix.dll/,/^$/p' |
            awk 'NR > 2 && NF >= 3 {print $NF}' | sort | tr '\n' ' ' | sed 's/ $//')
  want_exports=$(printf '%s\n' $want $extras | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$exports" = "$want_exports" ] || { echo "Tavrix.dll (win32) exports: $exports; want: $want_exports"; fail=1; }
  [ "$imports" = "$want" ] || { echo "Kolvex.dll (win32) imports from Tavrix.dll: $imports; want: $want"; fail=1; }
fi
# 32-bit programs cannot run here, so the stdcall contract of the i686 DLLs is read from their
# code: each name@N export returns with `ret $N` on every path (tests/tools shows it failing).
shopt -s nullglob
win32_dlls=("$top"/win32/bin/*.dll)
if [ ${#win32_dlls[@]} -gt 0 ]; then
  python3 "$(dirname "$0")/check-stdcall-returns.py" "${win32_dlls[@]}" || fail=1
fi
bash "$(dirname "$0")/check-jni-exports.sh" "$top" || fail=1
bash "$(dirname "$0")/check-dll-exports.sh" "$top" || fail=1
[ $fail -eq 0 ] && echo "binary checks passed"
exit $fail
