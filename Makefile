# Entry points. Every target installs missing Debian packages first (scripts/install-deps.sh).
#   make run    build the release build (build output on stderr) and run the main deliverable
#   make test   build with AddressSanitizer + UndefinedBehaviorSanitizer (clang 16) and run every
#               test
#   make bench  build (release) and run the benchmarks in bench/
#   make bench-mailbox  build (release) and print the 100k mailbox's table: the application's
#               figures beside their floors, in one run on four cores (scripts/bench-mailbox.sh)
#   make fuzz   build the libFuzzer targets with clang 16 and run each for FUZZ_SECONDS seconds
#               on a copy of its seed inputs; fails when one finds a crash
#   make format format the tree with clang-format 16
#   make tidy   run clang-tidy 16 with the root .clang-tidy (apps/.clang-tidy below apps/) over
#               the sources
#   make profile  the slowest compile and link steps of the last test build (build/test), and
#               the totals per kind (scripts/build-profile.sh; `--clean` times a clean build and
#               the suite)

JOBS ?= $(shell nproc)
# The suite runs one test program a job, one more than the cores: a third of the suite's time on
# two cores is spent waiting (the journeys' polls and timers, the tests' quiet periods), which the
# extra job fills. The journeys each run the whole application and the development cloud under
# AddressSanitizer (about a gigabyte between them). On a machine with many cores and less memory
# per core, the suite runs one job per gigabyte of memory instead.
MEMORY_GB := $(shell awk '/^MemTotal:/ { print int($$2 / 1048576) }' /proc/meminfo)
TEST_JOBS ?= $(shell n=$$(( $(JOBS) + 1 )); m=$(MEMORY_GB); [ "$$m" -ge 1 ] 2>/dev/null && [ "$$m" -lt "$$n" ] && n=$$m; echo $$n)
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# The builds' compilers and linkers ask glibc's allocator for transparent huge pages, which the
# kernel gives on request where it is so set (Debian's default): a clean two-core build of the
# core's search tests took 65.0 s against 67.1 and 68.7 s, with a third of the page faults (the
# compiles are mostly filling a large heap). Only the build commands get it, not the programs
# the suite and the benchmarks run, whose resident memory the figures measure.
BUILD_ENV := GLIBC_TUNABLES=$(if $(GLIBC_TUNABLES),$(GLIBC_TUNABLES):)glibc.malloc.hugetlb=1
FUZZ_SECONDS ?= 20

.PHONY: all deps run build-release test bench bench-mailbox fuzz format tidy profile

all: run

# build.sh has checked the packages already when it sets CORVANTA_DEPS_CHECKED.
deps:
	@[ -n "$${CORVANTA_DEPS_CHECKED:-}" ] || ./scripts/install-deps.sh

# The release build's libraries compile 16 files per unity batch, as the test build's do (see
# TEST_UNITY_BATCH): at -O3 with the precompiled headers a batch of 16 takes 10 to 20 % less CPU
# than two of 8 (GCC 12: the data manager's four batches 85.9 s against 76.9 s, the inbox's two
# 26.8 s against 21.3 s, the models' four 20.1 s against 17.4 s), at up to 1.8 GB a compile
# (with the larger heap GCC is given, see cmake/CorvantaBuild.cmake).
RELEASE_UNITY_BATCH := 16
# The release build treats the tree's warnings as errors, as the test build does: GCC 12 at -O3
# reports what clang at -O0 does not (flow-dependent warnings such as -Wmaybe-uninitialized and
# -Wstringop-overflow), and `make test` builds this executable for the black-box runs, so such a
# warning fails the suite instead of scrolling past in the build's output.
RELEASE_CONFIG := $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DCORVANTA_BUILD_TESTS=OFF \
	-DCORVANTA_BUILD_BENCHMARKS=ON -DCORVANTA_DESKTOP_DEVELOPMENT=ON -DCORVANTA_WERROR=ON \
	-DCORVANTA_LIB_UNITY_BATCH=$(RELEASE_UNITY_BATCH)
RELEASE_APP := build/release/apps/corvanta-desktop/src/app/corvanta-desktop

build-release: deps
	@cmake -S . -B build/release $(RELEASE_CONFIG) >/dev/null
	@$(BUILD_ENV) cmake --build build/release -j $(JOBS) >&2

# Standard output is the started program's alone (the bridge's MCP answers): the build's
# progress goes to standard error.
# The application runs against the development cloud (scripts/run.sh); the run build is a
# development build, the only kind that honours that Localhost environment. `./build.sh run`
# starts scripts/run.sh itself after `make build-release`: its exit status (3 without a display)
# is then the command's own, with no error line of make's after it.
run: build-release
	@./scripts/run.sh build/release

# The test build is a development build (CORVANTA_DESKTOP_DEVELOPMENT), so that the black-box
# journeys run its executable against the development cloud.
# The test build links the tree's libraries as shared objects (CORVANTA_SHARED_LIBS): each test
# program links only its own objects and test support, not a copy of the core.
# The sanitizer build optimises lightly (-O1, line tables only): it compiles in about two thirds
# of the time -O2 -g takes, and AddressSanitizer reports stay readable. The base, core and
# application libraries and the test programs' own files go further down, to -O0
# (CORVANTA_LIB_OPT, CORVANTA_TEST_OPT): their tests wait on SQLite, Qt and timers, while the
# compute-bound inference layer and replicated-table extension keep -O1, as do the statement
# wrapper and the JSON reader and writer, which every query and every provider answer go through.
TEST_FLAGS := -O1 -g1 -DNDEBUG
# The test build compiles with clang 16, the release build with GCC 12 (the compiler the
# application ships with). At these levels clang compiles the tree in about two thirds of GCC's
# time (a clean two-core run of `test` from about 60 to about 46 minutes), and its
# AddressSanitizer also finds a function's stack used after it returned, which GCC's leaves off.
# Its sanitizer runtime names the frames of a report (and so matches the leak suppressions,
# which name functions) through llvm-symbolizer.
# The test build compiles 16 files per unity batch, libraries and test programs alike (16 desktop
# test files to a program), as the release build's libraries do (RELEASE_UNITY_BATCH; the other
# builds keep the default of 8): at -O0 with the
# sanitizers most of a batch's time goes into the Qt and standard templates every batch
# instantiates and generates again. Two of the data manager's batches of 8 compile as one of 16 in
# 20.6 s of CPU against 32.7 s, two others in 33.2 s against 43.7 s; a clean build of the tree
# (8 jobs, no cache) sums 2972 s of job time against 3412 s. The largest batch (16 desktop test
# files) peaks at about 850 MB. Batches of 32 would not pay: merging two batches of 16 saves 1
# to 4 s of CPU (the core API's tests, twice, 65.4 s against 58.1 s; the inference tests' 13.4 s
# against 10.9 s; the core API's 12.1 s against 11.1 s), only 16 targets have more than one
# batch (43 batches; the other 241 targets are one batch each), and file-local names then clash
# (the models library).
TEST_UNITY_BATCH := 16
TEST_CC := clang-16
TEST_CXX := clang++-16
TEST_SYMBOLIZER := /usr/lib/llvm-16/bin/llvm-symbolizer

test: deps
	@# The two configures are one process each: they run side by side, so that on two cores
	@# neither core waits while one of them runs alone (20 to 40 s of one core each).
	@# The black-box runs start the executable a person runs, the release build's (only that
	@# program is built here; `run` builds the rest of the release build).
	@# The editors' compile database is `tidy`'s (see there): configuring it here cost a clean
	@# two-core run 22 s of CPU for a database that named the unity batches, not the sources.
	@cmake -S . -B build/release $(RELEASE_CONFIG) >/dev/null & release=$$!; \
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) \
		-DCMAKE_C_FLAGS_RELWITHDEBINFO="$(TEST_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(TEST_FLAGS)" \
		-DCORVANTA_SANITIZE=ON -DCORVANTA_WERROR=ON -DCORVANTA_BUILD_BENCHMARKS=OFF \
		-DCORVANTA_SHARED_LIBS=ON -DCORVANTA_LIB_OPT=-O0 -DCORVANTA_DESKTOP_DEVELOPMENT=ON \
		-DCORVANTA_UNITY_BATCH=$(TEST_UNITY_BATCH) -DCORVANTA_LIB_UNITY_BATCH=$(TEST_UNITY_BATCH) \
		-DCORVANTA_BLACKBOX_APP=$(CURDIR)/$(RELEASE_APP) >/dev/null; test=$$?; \
	wait $$release; release=$$?; \
	[ $$test -eq 0 ] && [ $$release -eq 0 ]
	@$(BUILD_ENV) cmake --build build/test -j $(JOBS)
	@# Only the black-box runs (label blackbox) need the release executable. It builds while the
	@# rest of the suite runs, at the lowest priority: its compiles take the cores the suite
	@# leaves waiting (the journeys' polls and timers), not the suite's own time. Its build's
	@# output follows that part of the suite; the black-box runs come last, unless the executable
	@# failed to build (they would run an older one). Any failure fails the target.
	@cd build/test && export ASAN_SYMBOLIZER_PATH=$(TEST_SYMBOLIZER) \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	$(BUILD_ENV) nice -n 19 cmake --build ../release --target corvanta-desktop -j $(JOBS) \
		>../release-desktop.log 2>&1 & release=$$!; \
	ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 -LE blackbox; suite=$$?; \
	wait $$release; release=$$?; cat ../release-desktop.log >&2; \
	blackbox=1; if [ $$release -eq 0 ]; then \
		ctest --output-on-failure -j $(TEST_JOBS) --timeout 600 -L blackbox; blackbox=$$?; \
	else echo "The release executable did not build: the black-box runs are left out." >&2; fi; \
	[ $$suite -eq 0 ] && [ $$release -eq 0 ] && [ $$blackbox -eq 0 ]

bench: build-release
	@for b in build/release/bench/*_bench; do echo "== $$b"; "$$b" || exit 1; done

bench-mailbox: build-release
	@./scripts/bench-mailbox.sh build/release

fuzz: deps
	@cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCORVANTA_BUILD_FUZZERS=ON \
		-DCORVANTA_BUILD_TESTS=OFF -DCORVANTA_BUILD_BENCHMARKS=OFF -DCORVANTA_PCH=OFF >/dev/null
	@$(BUILD_ENV) cmake --build build/fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build build/fuzz --target fuzz-run

format: deps
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format-16 -i

# clang-tidy 14 cannot parse libstdc++ 12's <expected>; clang 16 can, given the same concepts
# level as the fuzz build. The compile database is made without precompiled headers: clang would
# try to load GCC's .gch files; and without unity batches, so that it names each source file
# rather than the batches that include them. The application's sources include the moc output
# of their Qt classes: moc runs first, on its own (building the *_autogen targets would build
# what they depend on). Only the tree's own files are reported, not the generated ones. The same
# database is linked at the root for clangd.
tidy: deps
	@cmake -S . -B build/tidy $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCORVANTA_PCH=OFF -DCORVANTA_BUILD_BENCHMARKS=ON -DCORVANTA_UNITY_BATCH=0 \
		-DCORVANTA_LIB_UNITY_BATCH=0 >/dev/null
	@ln -sfn build/tidy/compile_commands.json compile_commands.json
	@find build/tidy/apps -name AutogenInfo.json -path '*_autogen.dir/*' \
		-not -path '*_qmlcache_autogen.dir/*' -not -path '*_resources_*' \
		| xargs -P $(JOBS) -I{} cmake -E cmake_autogen {} RelWithDebInfo
	@run-clang-tidy-16 -p build/tidy -j $(JOBS) -quiet -extra-arg=-std=c++2b \
		-extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-macro-redefined \
		-header-filter='^$(CURDIR)/(libs|bench|apps)/' '^$(CURDIR)/(libs|bench|apps)/'

profile:
	@./scripts/build-profile.sh build/test
