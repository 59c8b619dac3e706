# Entry points. Every target installs missing Debian packages first (scripts/install-deps.sh).
#   make run    build everything (release) and run the main deliverable
#   make test   build with AddressSanitizer + UndefinedBehaviorSanitizer and run every test
#   make bench  build (release) and run the benchmarks in bench/
#   make fuzz   build the libFuzzer targets with clang 16
#   make format format the tree with clang-format

JOBS ?= $(shell nproc)
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps run build-release test bench fuzz format

all: run

deps:
	@./scripts/install-deps.sh

build-release: deps
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
		-DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=ON >/dev/null
	@cmake --build build/release -j $(JOBS)

run: build-release
	@./scripts/run.sh build/release

test: deps
	@cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCORVANTA_SANITIZE=ON -DCORVANTA_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build build/test -j $(JOBS)
	@ln -sfn build/test/compile_commands.json compile_commands.json
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build-release
	@for b in build/release/bench/*_bench; do echo "== $$b"; "$$b" || exit 1; done

fuzz: deps
	@cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCORVANTA_BUILD_FUZZERS=ON \
		-DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i
