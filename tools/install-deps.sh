#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test the program.
# This is the one list: add new dependencies here. Quick when everything is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache lld pkg-config git procps
  # the format check (tools/check-format.sh)
  clang-format-14
  # the sanitizer tree (the asan preset) is built with Clang; its ASan and UBSan run-times
  clang-14 libclang-rt-14-dev
  # Qt 6 and libraries
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  # QRhi (private in Qt 6.4): the danmaku view's own texture atlas
  qt6-base-private-dev
  libqt6opengl6-dev libqt6svg6 qt6-svg-dev
  qcoro-qt6-dev libmpv-dev
  qtkeychain-qt6-dev libsqlcipher-dev sqlcipher
  libsimdjson-dev
  # audio tags of songs (TagLib 1.13 reads them from memory too)
  libtag1-dev
  # PBKDF2 of the teen-mode password
  libssl-dev
  # gzip bodies sent without Content-Encoding (".xml.gz" programme guides)
  zlib1g-dev
  qt6-multimedia-dev qml6-module-qtmultimedia
  # the headless web view of the CMS parse (QtWebEngineProcess and its resources come with it)
  qt6-webengine-dev qml6-module-qtwebengine
  # game pads (SDL's GameController API)
  libsdl2-dev
  # QML runtime modules that no -dev package pulls in
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel qml6-module-qttest
  # the placeholder logo's tint; the shader compiler (qsb) of the components' own shaders
  qml6-module-qt5compat-graphicaleffects qt6-shadertools-dev
  qt6-qpa-plugins
  # native folder dialogs: through the desktop portal, or GTK's where a GTK desktop runs
  qt6-xdgdesktopportal-platformtheme qt6-gtk-platformtheme
  # GStreamer for the system player
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # software OpenGL under Xvfb, fonts
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 fonts-noto-cjk fonts-dejavu-core
  # colour emoji in names and titles (drawn in place of the boxes of a missing glyph)
  fonts-noto-color-emoji
  # test environment and media tools
  xvfb xauth x11-utils dbus at-spi2-core ffmpeg gnome-keyring nginx openssl
  # the media-controls tests (MPRIS): a client of the bus, and the check of the installed desktop file
  playerctl desktop-file-utils
  # the fake Secret Service of the credential-store tests
  python3 python3-dbus python3-gi
  # secret-tool: the desktop's own reading of the keyring, checked by the assistant settings tests
  libsecret-tools
  # the mpv command-line player, the peer of the player benchmark
  mpv
  # the RTSP peer of the live player tests (a small GStreamer RTSP server program)
  libgstrtspserver-1.0-dev
  # QR codes of the LAN receive page, and zbarimg, which reads them back in its tests
  libqrencode-dev zbar-tools
  # xmllint, the peer of the programme-guide benchmark
  libxml2-utils
  # the HTTP client of the stream cache benchmark (the same reader for every side)
  curl
  sqlite3
  # WebDAV peers of the file-library tests: rclone, Apache mod_dav and its htpasswd
  rclone apache2 apache2-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install (unattended upgrades on a fresh machine) may hold the package lock for a while:
# wait for it instead of failing.
APT_WAIT=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${APT_WAIT[@]}" update -qq
$SUDO apt-get "${APT_WAIT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
