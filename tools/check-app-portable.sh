#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The operator program is built on Windows with Qt: it must call nothing that
# only POSIX systems have.  Fails on a POSIX header or call in app/.
# Usage: tools/check-app-portable.sh [folder, default app]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app=${1:-$root/app}
headers='unistd|termios|fcntl|poll|dlfcn|pthread|signal|pwd|grp|syslog|sys/[a-z_]+'
calls='fork|execv[pe]?|execl[pe]?|pipe|isatty|tcgetattr|tcsetattr|ioctl|setenv|unsetenv|mkdtemp|symlink|readlink|getuid|geteuid|kill|sigaction|usleep|nanosleep|clock_gettime|localtime_r|gmtime_r|strerror_r|realpath|access'
found=$(grep -rnE --include='*.cpp' --include='*.h' \
          -e "#include *<($headers)\.h>" -e "(^|[^A-Za-z0-9_.>:])(::)?($calls) *\(" "$app" |
          grep -vE '^\S+:[0-9]+: *//' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "check-app-portable: app/ calls POSIX functions (see above); use Qt or the C++ standard library" >&2
  exit 1
fi
echo "app/ calls no POSIX function"
