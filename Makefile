# Thin wrapper around CMake. `make demo` and `make test` are all a newcomer needs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all deps build build-asan build-fuzz demo test tidy fuzz bench install clean

all: build

deps:
	@bash tools/install-deps.sh

# Configured once; again whenever CMAKE_ARGS is given, so that it always counts.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
ifneq ($(strip $(CMAKE_ARGS)),)
.PHONY: $(BUILD)/CMakeCache.txt
endif

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_ARGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests platform_tests

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DKORBILAN_FUZZ=ON

build-fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# libFuzzer on the whole run and on the console; FUZZ_SECONDS each.
fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/fuzz.sh $(FUZZ_BUILD)

# A generated sample directory in build/demo, and the program run on it.
# Its hardcopy goes to build/demo/LISTING.PRN.
demo: build
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && ../make_sample VORPEL.FON && : > LISTING.PRN
	cd $(BUILD)/demo && KORBILAN_PRINTER=./LISTING.PRN ../korbilan; status=$$?; \
	  echo "korbilan ended with status $$status; the directory is $(BUILD)/demo/VORPEL.FON"; \
	  if [ -s LISTING.PRN ]; then echo "its listing: $(BUILD)/demo/LISTING.PRN"; fi

test: build build-asan build-fuzz tidy
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	FUZZ_SECONDS=5 bash fuzz/fuzz.sh $(FUZZ_BUILD)

# The short list in .clang-tidy, enforced.
tidy: build build-fuzz
	git ls-files '*.cpp' ':!fuzz/' | xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD) --quiet
	git ls-files 'fuzz/*.cpp' | xargs -P $(JOBS) -n 4 clang-tidy -p $(FUZZ_BUILD) --quiet

# Benchmarks: a table of figures; nothing fails on a time.
bench: build
	python3 bench/bench.py $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
