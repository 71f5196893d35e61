#!/usr/bin/env bash
# Do our tests notice the faults a user would meet? Applies each fault of the mutant
# lists to a private clone of the committed HEAD, builds it, runs the tests the fault
# names first and, when they stay green, the whole test command; prints one line per
# fault and a summary.
#
#   scripts/mutants.sh [--only ID[,ID...]] [LIST.json ...]
#
# Lists default to every tests/mutants/*.json. Each entry is {"id", "file", "find",
# "replace", "what"} and may name the CTest tests that judge it: "tests": "mainwnd|lifecycle"
# (a ctest -R expression), and the build targets those tests run: "targets": "mainwnd_test
# lifecycle_test" (only these are built for the first verdict). The first verdict runs the
# named tests that are not x86 ones (-LE x86: the x64 tests and the unlabelled harness; the
# named targets are x64 ones). "find" must occur exactly once in "file". When every fault
# names its tests, the unmutated run is of those tests only; a fault they do not notice is
# judged by the whole test command all the same.
#
# Verdicts: killed (a test failed), SURVIVED (every test passed), NO-BUILD (the fault
# does not compile: it proves nothing about the tests), STALE ("find" is not there once).
# The clone, build folder, Wine prefix and display are private ($KV_MUTANTS_DIR, default
# /tmp/kv-mutants; display $KV_MUTANTS_DISPLAY, default 79), so a developer's own build,
# prefix and display are never touched; a later run brings the clone to the committed HEAD
# and builds on what the last one built. Exit status 1 when any fault survived.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
only=""
if [ "${1:-}" = "--only" ]; then
  only="$2"
  shift 2
fi
lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
  lists=("$root"/tests/mutants/*.json)
fi
work="${KV_MUTANTS_DIR:-/tmp/kv-mutants}"
exec python3 - "$root" "$work" "$only" "${lists[@]}" <<'PY'
import json, os, pathlib, shutil, subprocess, sys, time

root, work, only = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
lists = [pathlib.Path(p).resolve() for p in sys.argv[4:]]
wanted = set(filter(None, only.split(',')))
mutants = []
for path in lists:
    for m in json.loads(path.read_text()):
        if not wanted or m['id'] in wanted:
            mutants.append(m)
src = work / 'src'
env = dict(os.environ, KV_WINEPREFIX=str(work / 'wine'), KV_BUILD_DIR=str(work / 'build'),
           KV_XVFB_DISPLAY=os.environ.get('KV_MUTANTS_DISPLAY', '79'))
env.pop('DISPLAY', None)
work.mkdir(parents=True, exist_ok=True)
if (src / '.git').is_dir():
    # Files the new HEAD does not change keep their times, so the build goes on from the last.
    subprocess.run(['git', '-C', str(src), 'fetch', '-q', str(root), 'HEAD'], check=True)
    subprocess.run(['git', '-C', str(src), 'reset', '-q', '--hard', 'FETCH_HEAD'], check=True)
    subprocess.run(['git', '-C', str(src), 'clean', '-fdq'], check=True)
else:
    shutil.rmtree(src, ignore_errors=True)
    subprocess.run(['git', 'clone', '-q', str(root), str(src)], check=True)

def run(command, targets=''):
    started = time.time()
    r = subprocess.run(command, cwd=src, env=dict(env, KV_BUILD_TARGETS=targets), stdin=subprocess.DEVNULL,
                       capture_output=True, text=True)
    return r.returncode, time.time() - started, r.stdout + r.stderr

named = [m for m in mutants if m.get('tests')]
if mutants and len(named) == len(mutants):
    union = '|'.join(sorted({t for m in named for t in m['tests'].split('|')}))
    targets = ' '.join(sorted({t for m in named for t in m.get('targets', '').split()}))
    rc, secs, out = run(['scripts/test.sh', '-R', union, '-LE', 'x86'],
                        targets if all(m.get('targets') for m in named) else '')
else:
    rc, secs, out = run(['scripts/test.sh'])
if rc != 0:
    print(out[-3000:])
    print(f'the tests fail without any fault (exit {rc}); nothing to measure')
    sys.exit(2)
print(f'unmutated: green in {secs:.0f}s', flush=True)
counts = {'killed': 0, 'SURVIVED': 0, 'NO-BUILD': 0, 'STALE': 0}
for m in mutants:
    path = src / m['file']
    text = path.read_text()
    if text.count(m['find']) != 1:
        counts['STALE'] += 1
        print(f"STALE    {m['id']}: 'find' occurs {text.count(m['find'])} times in {m['file']}", flush=True)
        continue
    path.write_text(text.replace(m['find'], m['replace']))
    try:
        verdict = None
        targets = m.get('targets', '')
        if subprocess.run(['scripts/build.sh'], cwd=src, env=dict(env, KV_BUILD_TARGETS=targets),
                          stdin=subprocess.DEVNULL, capture_output=True).returncode != 0 and not m['file'].startswith('scripts/'):
            verdict = 'NO-BUILD'
        elif m.get('tests') and run(['scripts/test.sh', '-R', m['tests'], '-LE', 'x86'], targets)[0] != 0:
            verdict = 'killed'
        else:
            verdict = 'killed' if run(['scripts/test.sh'])[0] != 0 else 'SURVIVED'
    finally:
        path.write_text(text)
    counts[verdict] += 1
    print(f"{verdict:<8} {m['id']}" + ('' if verdict == 'killed' else f": {m.get('what', '')}"), flush=True)
print(', '.join(f'{n} {v.lower()}' for v, n in counts.items()))
sys.exit(1 if counts['SURVIVED'] else 0)
PY
