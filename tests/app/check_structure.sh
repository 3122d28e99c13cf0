#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's pages own themselves: a page's files include no other
# page's headers and none of the shell's, the shared concerns include no
# page, the shell's source names no page's widget, nothing is `extern`, and
# a page's header declares no public data.
# Usage: tests/app/check_structure.sh APP_DIR
set -euo pipefail
app=$1
cd "$app"
failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# A page is pages/<Name>Page.h; every file of pages/ belongs to the page
# whose name starts its own.
mapfile -t pages < <(cd pages && ls ./*Page.h | sed 's|^\./||; s|Page\.h$||')
family() {
  local base=${1##*/} best=
  base=${base#ui_}
  for page in "${pages[@]}"; do
    [[ $base == "$page"* && ${#page} -gt ${#best} ]] && best=$page
  done
  echo "$best"
}
included() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }
is_page_header() {
  local name=${1##*/}
  name=${name#ui_}
  [ -f "pages/${name%.h}.h" ] || [ -f "pages/${name%.h}.ui" ]
}

for file in pages/*.h pages/*.cpp; do
  own=$(family "$file")
  [ -n "$own" ] || fail "$file belongs to no page"
  while IFS= read -r header; do
    case ${header##*/} in
      MainWindow.h | ui_MainWindow.h) fail "$file includes the shell's $header" ;;
    esac
    if is_page_header "$header" && [ "$(family "$header")" != "$own" ]; then
      fail "$file includes another page's $header"
    fi
  done < <(included "$file")
done

# Outside pages/, only the shell includes pages, and only the pages
# themselves, not their parts.
for file in *.h *.cpp; do
  while IFS= read -r header; do
    is_page_header "$header" || continue
    case $file in
      MainWindow.cpp) [[ ${header##*/} == *Page.h ]] || fail "$file includes a page's part $header" ;;
      *) fail "$file includes the page header $header" ;;
    esac
  done < <(included "$file")
done

# The shell hosts the pages; it names none of their widgets.
named=$(sed -n 's/.*<widget [^>]*name="\([^"]*\)".*/\1/p' pages/*.ui | sort -u |
  grep -owFf - MainWindow.h MainWindow.cpp || true)
[ -z "$named" ] || fail "the shell names page widgets: $(echo $named)"

# No global state.
if grep -nE '(^|[^[:alnum:]_])extern([^[:alnum:]_]|$)' -- *.h *.cpp pages/*.h pages/*.cpp |
  grep -v 'extern "C"'; then
  fail "extern state"
fi

# Public sections of page headers hold functions, types and constants only.
for header in pages/*.h; do
  awk -v file="$header" '
    /^[[:space:]]*(class|struct)[[:space:]]/ { struct = ($1 == "struct") }
    /^[[:space:]]*public:/ { pub = 1; next }
    /^[[:space:]]*(private|protected):/ { pub = 0; next }
    /^};/ { pub = 0; struct = 0 }
    /^[[:space:]]+};/ { struct = 0 }
    pub && !struct && /;[[:space:]]*(\/\/.*)?$/ && !/\(/ && !/^[[:space:]]*(using|friend|static constexpr|typedef|enum|class|struct|\/\/)/ \
      { print file ": public data: " $0; bad = 1 }
    END { exit bad }' "$header" || fail "$header has public data"
done

[ "$failures" -eq 0 ] || exit 1
echo "pages: ${pages[*]}; no page reaches another, the shell or global state"
