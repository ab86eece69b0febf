# The checks the package scripts share, sourced by them: each check prints "ok: …" or "FAIL: …", and
# finish_checks ends the script with status 1 when any failed.

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass()
{
    echo "ok: $*"
}
# check WHAT COMMAND...: passes when the command succeeds; its output is shown when it fails.
check()
{
    local what=$1
    shift
    local out
    if out=$("$@" 2>&1); then pass "$what"; else fail "$what"; echo "$out"; fi
}
# check_output WHAT TEXT COMMAND...: passes when the command succeeds and prints TEXT; its output is shown
# when it does not.
check_output()
{
    local what=$1 text=$2
    shift 2
    local out
    if out=$("$@" 2>&1) && [[ $out == *"$text"* ]]; then pass "$what"; else fail "$what"; echo "$out"; fi
}
finish_checks()
{
    echo "$failures failed"
    [[ $failures -eq 0 ]]
}
