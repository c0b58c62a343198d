# Set-up entry points: `make run` and `make test` install what is missing, build and run.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 15
JOBS       ?= $(shell nproc)
# Where `make install` puts the programs (bin/) and their icon (share/icons/).
PREFIX     ?= /usr/local
CMAKE_ARGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps check-layers check-format build build-asan build-fuzz test test-asan fuzz run install clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_ARGS) -DQUILLMERE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# No include may run up a floor, and each library links exactly what its code includes.
check-layers: deps
	python3 scripts/check-layers

# Every tracked C++ file is as clang-format (with the tree's .clang-format) would leave it.
check-format: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# The layer and format checks, the plain build's tests, then the same suite under AddressSanitizer and UBSan.
# A sanitizer test program that fails is run once more: LeakSanitizer's own tracer now and then crashes while
# it checks a program that ends with threads still running ("Tracer caught signal 11"), which is no finding;
# a finding that shows every time still fails, and the plain run above has no second chance.
ASAN_CTEST = ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2

test: check-layers check-format build build-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(ASAN_CTEST)

test-asan: build-asan
	$(ASAN_CTEST)

# The readers of stored and outside input under libFuzzer (clang, with AddressSanitizer and UBSan), each
# for FUZZ_SECONDS on its seed corpus in fuzz/corpus.
build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_ARGS) -DQUILLMERE_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: build-fuzz
	bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	bash scripts/run-viewer $(BUILD)

# Both programs into $(PREFIX)/bin, the icon into the icon theme below $(PREFIX)/share.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) out
