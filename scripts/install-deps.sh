#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing when all packages are already present.
set -euo pipefail

packages=(
    build-essential g++ cmake ninja-build ccache pkg-config git
    clang-format clang-tidy
    clang-16 libclang-rt-16-dev clang-format-16 clang-tidy-16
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
    python3
    libboost1.81-dev
    libprotobuf-dev protobuf-compiler libgrpc++-dev protobuf-compiler-grpc
    qt6-base-dev qt6-declarative-dev qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qt6-svg-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
