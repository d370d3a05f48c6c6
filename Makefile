# The two commands of the quick start, over the CMake presets.
#   make run    builds the tool and decodes the bundled example
#   make test   builds and runs every test, then all of them again under
#               ASan+UBSan
#   make windows    cross-compiles build/mingw/Kolvex.exe with MinGW-w64
#   make test-wine  runs Kolvex.exe under Wine against the Linux build, the
#                   end-to-end suite and the real profile functions
#   make test-tsan  runs the tests of the decode on several threads under
#                   ThreadSanitizer (clang)
#   make fuzz       runs the decode fuzzer (clang, libFuzzer, ASan+UBSan) for
#                   FUZZ_SECONDS, then the PBO fuzzer for PBO_FUZZ_SECONDS
#                   and the dictionary fuzzer for PROFILE_FUZZ_SECONDS;
#                   a finding fails it
#   make dist       builds the release packages into dist/: the .deb, the
#                   Linux archive and the Windows zip (reproducible)
#   make test-dist  builds them and installs, runs and removes them
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/vehicle.bin
RUN_DIR := out/example
FUZZ_SECONDS ?= 120
PBO_FUZZ_SECONDS ?= 30
PROFILE_FUZZ_SECONDS ?= 20

.PHONY: all build run test test-debug test-asan test-tsan windows test-wine fuzz dist test-dist clean

all: build

build:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target kolvex

run: build
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	cd $(RUN_DIR) && ../../build/release/kolvex ../../$(EXAMPLE) </dev/null
	@echo
	@echo "Result: $(CURDIR)/$(RUN_DIR)/$(basename $(notdir $(EXAMPLE))).cpp"

test-debug:
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci -j $(JOBS)

test-asan:
	cmake --preset ci-asan >/dev/null
	cmake --build --preset ci-asan -j $(JOBS)
	ctest --preset ci-asan -j $(JOBS)

test: test-debug test-asan

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target kolvex_unit_tests
	ctest --preset tsan -j $(JOBS)

windows:
	cmake --preset mingw >/dev/null
	cmake --build --preset mingw -j $(JOBS)

test-wine: windows
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j $(JOBS) --target kolvex kolvex_golden_tests kolvex_wine_fixtures
	tests/wine/run-wine-tests build/mingw build/ci

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target kolvex_decode_fuzzer kolvex_pbo_fuzzer kolvex_profile_fuzzer
	tests/fuzz/run.sh build/fuzz/tests/fuzz/kolvex_decode_fuzzer $(FUZZ_SECONDS)
	FUZZ_DICT=tests/fuzz/pbo.dict tests/fuzz/run.sh build/fuzz/tests/fuzz/kolvex_pbo_fuzzer $(PBO_FUZZ_SECONDS) \
	  build/fuzz/tests/fuzz/pbo-fuzz-work tests/fuzz/pbo-corpus
	mkdir -p build/fuzz/tests/fuzz/profile-fuzz-work/corpus
	cp data/rapTypes.txt data/rapComments.txt build/fuzz/tests/fuzz/profile-fuzz-work/corpus/
	FUZZ_DICT=tests/fuzz/profile.dict tests/fuzz/run.sh build/fuzz/tests/fuzz/kolvex_profile_fuzzer \
	  $(PROFILE_FUZZ_SECONDS) build/fuzz/tests/fuzz/profile-fuzz-work tests/fuzz/profile-corpus

dist:
	packaging/make-dist $(JOBS)

test-dist:
	tests/dist/check-packages $(JOBS)

clean:
	rm -rf build out dist
