# Sourced by the scripts that install packages: apt_get runs apt-get as root
# (through $sudo when set), waiting for another package manager that holds
# apt's or dpkg's lock (an unattended upgrade, a second install) instead of
# failing at once: up to 15 minutes, then it fails with apt's own message.
apt_lock_minutes=15

apt_get() {
  local log deadline=$((SECONDS + apt_lock_minutes * 60))
  log=$(mktemp)
  while true; do
    # DPkg::Lock::Timeout waits for dpkg's lock; the lists' lock of
    # "apt-get update" is waited for by the loop.
    if ${sudo:-} env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" >"$log" 2>&1; then
      rm -f "$log"
      return 0
    fi
    if grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock directory' "$log" &&
       ((SECONDS < deadline)); then
      echo "apt-get: another package manager holds the lock; waiting" >&2
      sleep 10
      continue
    fi
    grep -vE '^(Selecting|Preparing|Unpacking|Setting up|Processing)' "$log" | tail -20 >&2
    rm -f "$log"
    return 1
  done
}
