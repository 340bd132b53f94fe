# SPDX-License-Identifier: MIT
# Thin wrapper around CMake. `make demo` and `make test` are all a newcomer needs.
SHELL := /bin/bash
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
# The project's own builds make every warning an error; a packager's plain
# cmake build does not.
WERROR := -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: all deps build build-asan build-fuzz demo test test-notice tidy fuzz bench install uninstall \
  package package-check clean flush-sweep cross-check

all: build

# Building, running and installing need only the build's packages; the
# targets below that test set TESTING, which installs the test tools too and
# builds the tests. A package needs the packaging tools as well.
TESTING ?=
TESTED_GOALS := test tidy fuzz bench build-asan build-fuzz package-check flush-sweep
$(TESTED_GOALS): TESTING = test
# The packages installed: once a run, for the widest of its goals.
DEPS := $(if $(filter $(TESTED_GOALS),$(MAKECMDGOALS)),test,$(if $(filter package,$(MAKECMDGOALS)),package))

deps:
	@bash tools/install-deps.sh $(DEPS)

# Configured once; again whenever CMAKE_ARGS is given, so that it always counts.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) $(CMAKE_ARGS)
ifneq ($(strip $(CMAKE_ARGS)),)
.PHONY: $(BUILD)/CMakeCache.txt
endif

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(WERROR) $(CMAKE_ARGS)

# Each build is configured again with warnings as errors, so that a build
# directory made without them (by an earlier Makefile or by hand) gets them;
# CMAKE_ARGS still has the last word.
build: deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) $(WERROR) $(if $(TESTING),-DBUILD_TESTING=ON) $(CMAKE_ARGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake -S . -B $(ASAN_BUILD) $(WERROR) $(CMAKE_ARGS) > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests platform_tests

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DKORBILAN_FUZZ=ON $(WERROR)

build-fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake -S . -B $(FUZZ_BUILD) $(WERROR) > /dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# libFuzzer on the whole run and on the console; FUZZ_SECONDS each.
fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/fuzz.sh $(FUZZ_BUILD)

# A generated sample directory in build/demo, and the program run on it.
# Its hardcopy goes to build/demo/LISTING.PRN.
demo: build
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && ../make_sample --force VORPEL.FON && : > LISTING.PRN
	cd $(BUILD)/demo && KORBILAN_PRINTER=./LISTING.PRN ../korbilan; status=$$?; \
	  echo "korbilan ended with status $$status; the directory is $(BUILD)/demo/VORPEL.FON"; \
	  if [ -s LISTING.PRN ]; then echo "its listing: $(BUILD)/demo/LISTING.PRN"; fi

test: test-notice build build-asan build-fuzz tidy package-check
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	FUZZ_SECONDS=5 bash fuzz/fuzz.sh $(FUZZ_BUILD)

test-notice:
	@echo "make test: as root it installs missing Debian packages, starts a print scheduler of its own," \
	  "mounts file systems in a mount namespace of its own and runs the program as another user;" \
	  "with CI set or KORBILAN_INSTALL_CHECK=1 it also installs the built package, runs its tests and purges it."

# The short list in .clang-tidy, enforced. clang-tidy counts the warnings it
# suppressed in system headers on standard error; only diagnostics are shown.
# g++-only options in the compile commands are not clang-tidy's to judge.
TIDY = xargs -P $(JOBS) -n 4 clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 -p
tidy: build build-fuzz
	@set -o pipefail; git ls-files '*.cpp' ':!fuzz/' | $(TIDY) $(BUILD) | \
	  { grep -v -E '^[0-9]+ warnings? generated\.$$' || true; }
	@set -o pipefail; git ls-files 'fuzz/*.cpp' | $(TIDY) $(FUZZ_BUILD) | \
	  { grep -v -E '^[0-9]+ warnings? generated\.$$' || true; }
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
	@shellcheck $$(git ls-files '*.sh') .ci/run e2e/capture_backend debian/tests/installed-program

# Each flush of the file protocol taken out in turn: every removal must fail
# a test (a few minutes; a build of its own in build-flush-sweep).
flush-sweep: deps
	JOBS=$(JOBS) tools/flush-sweep.sh

# Big-endian: a build for s390x with Debian's cross compiler, its unit tests
# under qemu-user and the program compared byte for byte with this build.
# Not part of make test: it needs large cross packages.
cross-check: build
	bash tools/cross-check.sh $(BUILD)

# Benchmarks: a table of figures; nothing fails on a time.
bench: build
	python3 bench/bench.py $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -f < $(BUILD)/install_manifest.txt
	@# The documentation folder is the program's own; the others are shared.
	grep -o '^.*/doc/korbilan/' $(BUILD)/install_manifest.txt | sort -u | xargs -r rmdir
	rm -f $(BUILD)/install_manifest.txt

# The Debian package, as a distribution builds it from debian/ (a copy of the
# tree, dpkg-buildpackage -b): build/deb/korbilan_VERSION_ARCH.deb and its
# debug symbols package.
package: deps
	bash tools/build-package.sh $(BUILD)/deb -j$(JOBS)

# The package checked as Debian checks one; with CI set or
# KORBILAN_INSTALL_CHECK=1 (as root) also installed, tested and removed.
package-check: package
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) bash tools/check-package.sh $(BUILD)/deb -j$(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
