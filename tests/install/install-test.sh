#!/usr/bin/env bash
# The program as a system installs it, checked with the desktop's own tools.
#
#   install-test.sh BUILD STEP
#
# Steps, each a CTest case ("install" first: the others read what it installed):
#   install   cmake --install into a scratch prefix (BUILD/install-test/prefix)
#   files     desktop-file-validate and appstreamcli validate --no-net accept the
#             installed entry and metadata; the entry's icon is there in every
#             hicolor size, its window class is the window's
#   mime      gio finds the entry as the handler of the "orvex" scheme and of the
#             descriptor types, and the descriptor files by their MIME types
#   package   cpack -G DEB: dpkg-deb -I lists the packages of every library the
#             program links, dpkg -x unpacks what the install put in the prefix
#   start     the installed program starts on an X server of its own (with openbox
#             when ORVEX_TEST_WINDOW_MANAGER=openbox) and shows its window, with
#             its class and icons; a launcher's start-up sequence ends for a fresh
#             start and for starts that hand over to it; the program of the package
#             starts too
# Only the scratch folders are written; the program runs with data folders of
# its own and reaches no service.
set -euo pipefail
build=$(cd "$1" && pwd)
step=$2
scratch=$build/install-test
prefix=$scratch/prefix
desktop_id=com.quarrin.Orvex

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_in() {
  local text=$1 wanted=$2 what=$3
  grep -qF -- "$wanted" <<<"$text" || fail "$what: no \"$wanted\" in: $text"
}

# Every file of a tree, relative to it, sorted.
files_of() {
  (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort)
}

installed_files() {
  cat <<EOF
bin/orvex
bin/orvex-launcher
share/applications/$desktop_id.desktop
share/icons/hicolor/128x128/apps/$desktop_id.png
share/icons/hicolor/16x16/apps/$desktop_id.png
share/icons/hicolor/24x24/apps/$desktop_id.png
share/icons/hicolor/256x256/apps/$desktop_id.png
share/icons/hicolor/32x32/apps/$desktop_id.png
share/icons/hicolor/48x48/apps/$desktop_id.png
share/icons/hicolor/64x64/apps/$desktop_id.png
share/metainfo/$desktop_id.metainfo.xml
share/mime/packages/$desktop_id.xml
EOF
}

step_install() {
  rm -rf "$scratch"
  mkdir -p "$scratch"
  cmake --install "$build" --prefix "$prefix" --strip >"$scratch/install.log"
  local listed
  listed=$(files_of "$prefix")
  [ "$listed" = "$(installed_files | sort)" ] || fail "the install put other files: $listed"
  [ -x "$prefix/bin/orvex" ] && [ -x "$prefix/bin/orvex-launcher" ] || fail "the programs are not executable"
}

step_files() {
  local entry=$prefix/share/applications/$desktop_id.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
  appstreamcli validate --no-net "$prefix/share/metainfo/$desktop_id.metainfo.xml" ||
    fail "appstreamcli refuses the metadata"
  local text
  text=$(cat "$entry")
  # Docks group the window with its entry by the window's class (WM_CLASS), which
  # every window of the program carries.
  expect_in "$text" "StartupWMClass=QuarrinUWnd" "the entry"
  expect_in "$text" "Icon=$desktop_id" "the entry"
  expect_in "$text" "MimeType=x-scheme-handler/orvex;application/x-orvex-esc;application/x-orvex-escr;" "the entry"
  expect_in "$text" "Name[zh_CN]=" "the entry"
  expect_in "$text" "Comment[zh_TW]=" "the entry"
  local size
  for size in 16 24 32 48 64 128 256; do
    expect_in "$(file "$prefix/share/icons/hicolor/${size}x$size/apps/$desktop_id.png")" \
      "PNG image data, $size x $size" "the $size pixel icon"
  done
  # The metadata names the entry it describes and the version of the build.
  text=$(cat "$prefix/share/metainfo/$desktop_id.metainfo.xml")
  expect_in "$text" "<launchable type=\"desktop-id\">$desktop_id.desktop</launchable>" "the metadata"
  expect_in "$text" "<release version=\"$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")\"" \
    "the metadata"
}

step_mime() {
  # The desktop's databases over the installed files, as a system's package
  # triggers build them, in a copy of the share folder.
  local share=$scratch/mime-share
  rm -rf "$share" "$scratch/mime-home"
  mkdir -p "$share" "$scratch/mime-home"
  cp -r "$prefix/share/applications" "$prefix/share/mime" "$share/"
  update-desktop-database "$share/applications"
  update-mime-database "$share/mime"
  local esc=$scratch/mime-home/Ledger.esc escr=$scratch/mime-home/requests.escr
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<app id="ledger"/>\n' >"$esc"
  printf 'orvex://start/ledger\n' >"$escr"
  # The entry runs "orvex" (and is shown only where it is found): the prefix's
  # programs are on the path, as a system's are.
  local env=(env -i PATH="$prefix/bin:$PATH" HOME="$scratch/mime-home" XDG_DATA_HOME="$scratch/mime-home/data"
    XDG_CONFIG_HOME="$scratch/mime-home/config" XDG_DATA_DIRS="$share" GIO_USE_VFS=local)
  local type
  for type in x-scheme-handler/orvex application/x-orvex-esc application/x-orvex-escr; do
    expect_in "$("${env[@]}" gio mime "$type")" "$desktop_id.desktop" "gio mime $type"
  done
  expect_in "$("${env[@]}" gio info -a standard::content-type "$esc")" "application/x-orvex-esc" "gio info"
  expect_in "$("${env[@]}" gio info -a standard::content-type "$escr")" "application/x-orvex-escr" "gio info"
}

step_package() {
  local out=$scratch/package root=$scratch/package-root
  rm -rf "$out" "$root"
  mkdir -p "$out"
  (cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log") ||
    fail "cpack: $(cat "$out/cpack.log")"
  local deb
  deb=$(ls "$out"/*.deb)
  local info depends
  info=$(dpkg-deb -I "$deb")
  expect_in "$info" "Package: orvex" "dpkg-deb -I"
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  [ -n "$depends" ] || fail "the package depends on nothing: $info"
  # Every library the program links comes from a package the package depends on.
  local library path owner resolved packages
  # Where the loader finds each library for this very program.
  resolved=$(ldd "$prefix/bin/orvex")
  packages=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
  for library in $(readelf -d "$prefix/bin/orvex" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    # "name => path (address)", or for the loader itself "path (address)".
    path=$(awk -v lib="$library" '($1 == lib && $2 == "=>") { print $3; exit }
      (substr($1, length($1) - length(lib)) == "/" lib) { print $1; exit }' <<<"$resolved")
    [ -n "$path" ] || fail "the linked $library is not on this system"
    # The file a package holds: the link's own path, or (on a merged /usr) the
    # file it names.
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "no package holds the linked $library"
    grep -qxF "$owner" <<<"$packages" || fail "$library ($owner) is not among the dependencies: $depends"
  done
  dpkg -x "$deb" "$root"
  [ "$(files_of "$root/usr")" = "$(installed_files | sort)" ] || fail "the package holds other files: $(files_of "$root")"
}

# The program's own world for one run: data folders, a runtime folder, a
# temporary folder (the prefix lies outside it) and no service nor session bus.
program_env() {
  local home=$1
  rm -rf "$home"
  mkdir -p "$home/data/Orvex" "$home/config" "$home/cache" "$home/run" "$home/tmp"
  chmod 700 "$home/run"
  printf 'OrvexCloud=http://127.0.0.1:1\nOrvexCloudBackup=http://127.0.0.1:1\nPushServer=ws://127.0.0.1:1\n' \
    >"$home/data/Orvex/setting.cfg"
  run_env=(env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
    XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" XDG_SESSION_ID=install-test
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" GSETTINGS_BACKEND=memory)
}

end_program() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  fail "the program $pid did not end on SIGTERM"
}

# A fresh start under a launcher's start-up sequence: the sequence ends, the
# window shows with the class and icons the entry names.
fresh_start() {
  local program=$1 home=$2 out status=0
  program_env "$home"
  out=$("${run_env[@]}" "$peer" --window --output "$home/output.log" -- "$program") || status=$?
  # The instance runs on, also after a failure: it ends with the step.
  instance=$(sed -n 's/^pid: //p' <<<"$out")
  [ "$status" -eq 0 ] || fail "fresh start of $program: $out $(cat "$home/output.log")"
  expect_in "$out" "complete" "the fresh start"
  expect_in "$out" "window: orvex QuarrinUWnd" "the fresh start"
  expect_in "$out" "icons: 16x16 24x24 32x32 48x48 64x64 128x128 256x256" "the fresh start"
}

# An X server of the step's own (it names its display once it takes
# connections), ended with the step.
start_display() {
  local number=$scratch/display-number
  rm -f "$number"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 200); do
    [ -s "$number" ] && break
    kill -0 "$server" 2>/dev/null || fail "Xvfb does not start"
    sleep 0.05
  done
  [ -s "$number" ] || fail "Xvfb names no display"
  export DISPLAY=:$(head -n 1 "$number")
  # As a user's desktop has it, with ORVEX_TEST_WINDOW_MANAGER=openbox: a window
  # manager, which takes the screen before its start-up command runs.
  if [ "${ORVEX_TEST_WINDOW_MANAGER:-}" = openbox ]; then
    local ready=$scratch/openbox-ready
    rm -f "$ready"
    openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
    manager=$!
    for _ in $(seq 400); do
      [ -e "$ready" ] && return 0
      kill -0 "$manager" 2>/dev/null || fail "openbox does not start"
      sleep 0.05
    done
    fail "openbox takes no screen"
  fi
}

step_start() {
  peer=$build/tests/peers/orvex_startup_peer
  instance=
  server=
  manager=
  trap 'end_program "$instance"; kill $manager $server 2>/dev/null' EXIT
  start_display
  fresh_start "$prefix/bin/orvex" "$scratch/start-home"
  # Later starts hand their request to the running instance and end with 1; the
  # instance ends their sequences as it brings its window forward.
  local out
  local home=$scratch/start-home
  out=$("${run_env[@]}" "$peer" --exit --output "$home/output.log" -- "$prefix/bin/orvex") ||
    fail "start handing over: $out"
  expect_in "$out" "complete" "a start handing over"
  expect_in "$out" "exit: 1" "a start handing over"
  out=$("${run_env[@]}" "$peer" --exit --output "$home/output.log" -- "$prefix/bin/orvex" /-c) ||
    fail "start handing over a command: $out"
  expect_in "$out" "complete" "a start handing over a command"
  expect_in "$out" "exit: 1" "a start handing over a command"
  end_program "$instance"
  instance=

  # The package's program, unpacked by the package step.
  [ -x "$scratch/package-root/usr/bin/orvex" ] || fail "no unpacked package (the package step did not run)"
  fresh_start "$scratch/package-root/usr/bin/orvex" "$scratch/package-home"
  end_program "$instance"
  instance=
}

case "$step" in
  install | files | mime | package | start) "step_$step" "$@" ;;
  *) fail "no step $step" ;;
esac
