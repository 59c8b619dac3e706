#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing when all packages are already present.
# Everything it prints goes to standard error: standard output of `make run` belongs to the
# program it starts.
set -euo pipefail
exec 1>&2

packages=(
    build-essential g++ cmake ninja-build ccache pkg-config git lld
    clang-format clang-tidy
    # clang 16 builds the test build and the fuzz targets; llvm-16 has the symbolizer its
    # sanitizer reports use.
    clang-16 libclang-rt-16-dev llvm-16 clang-format-16 clang-tidy-16
    libsqlite3-dev
    libssl-dev
    libicu-dev
    libre2-dev
    libonig-dev
    libspdlog-dev libfmt-dev
    nlohmann-json3-dev
    libhowardhinnant-date-dev tzdata
    libopenblas-dev
    libgtest-dev libgmock-dev
    libbenchmark-dev
    libcurl4-openssl-dev
    # The MCP SDK client test runs the official Python SDK from a virtual environment under the
    # test build (scripts/python-venv.sh), made with Debian's Python and its venv module.
    python3 python3-venv ca-certificates
    libboost1.81-dev
    libprotobuf-dev protobuf-compiler libgrpc++-dev protobuf-compiler-grpc
    qt6-base-dev qt6-declarative-dev qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qt6-svg-dev
    # Coroutines over Qt's futures and timers for the application's asynchronous flows.
    qcoro-qt6-dev
    # The QML runtime of the screens; a virtual display, a session bus, a notification service
    # and a tray for the tests and screenshots that need them.
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qttest
    xvfb xauth dbus dbus-daemon dunst trayer
    # Pictures of the virtual display for the black-box run of the application (import), and
    # the accessibility bus it finds the screens' items on (read with dbus-python, its events
    # waited on with GLib)
    imagemagick at-spi2-core python3-dbus python3-gi
    # xdg-open of a corvanta:// link, as a plain window manager's session runs it, for the test of
    # the link handler run.sh registers.
    xdg-utils
    # The global hot key's grab on the X server (libxcb), and the key presses its test sends.
    libxcb1-dev xdotool
    # The keyring the account's keys live in: QtKeychain over the Secret Service (libsecret is
    # loaded at run time), and gnome-keyring for the test against a real keyring.
    qtkeychain-qt6-dev libsecret-1-0 gnome-keyring
    # The pairing link's QR code, and the reader its test decodes it with.
    libqrencode-dev zbar-tools
    # The screens: the file dialogs (the Qt Quick dialog, where the desktop has no native one,
    # lists folders with Qt.labs.folderlistmodel, packaged apart), the Inter font the design
    # tokens name (as "InterVariable", mapped by a font substitution), and lrelease for the
    # shipped English plurals.
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel fonts-inter qt6-tools-dev
    qt6-l10n-tools
    # Mail bodies: Qt WebEngine in a locked-down profile (scripts off, remote loads blocked),
    # and Qt PDF with its QML module for the in-app attachment preview.
    qt6-webengine-dev qml6-module-qtwebengine qt6-pdf-dev qml6-module-qtquick-pdf
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: installing ${missing[*]}" >&2
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test tools from PyPI (the official MCP SDK client among them), in a virtual environment
# under the build folder.
"$(dirname "$0")/python-venv.sh"
