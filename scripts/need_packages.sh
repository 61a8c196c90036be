# Sourced by the run and test commands: need_packages PACKAGE... installs the
# Debian packages of the list that are missing, through apt-get as root or
# through sudo, and says which. Where neither works it prints the one
# apt-get line to run and exits non-zero. On a system without dpkg it says
# so and goes on: the build then tells what it lacks.
need_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "not a Debian system: make sure these (Debian names) are installed: $*" >&2
    return 0
  fi
  missing=""
  for package in "$@"; do
    dpkg_state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$dpkg_state" = installed ] || missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    as_root=""
  elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
  else
    echo "missing packages; run as root:" >&2
    echo "  apt-get install$missing" >&2
    exit 1
  fi
  echo "installing the missing packages:$missing"
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing </dev/null ||
    {
      echo "could not install them; run as root:" >&2
      echo "  apt-get install$missing" >&2
      exit 1
    }
}
