# User-facing targets.  Everything a fresh Debian 12 machine needs is
# installed by scripts/bootstrap, which every target runs first.
JOBS ?= $(shell nproc)
BUILD := build
CMAKE_GEN := -G Ninja

.PHONY: all bootstrap build test test-release test-asan test-tsan demo bench golden fuzz clean

all: build

bootstrap:
	@bash scripts/bootstrap

$(BUILD)/release/build.ninja: | bootstrap
	@cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release >/dev/null

$(BUILD)/asan/build.ninja: | bootstrap
	@cmake -S . -B $(BUILD)/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZVK_SANITIZE=ON >/dev/null

build: bootstrap $(BUILD)/release/build.ninja
	@cmake --build $(BUILD)/release -j $(JOBS)

test: test-release test-asan

test-release: bootstrap $(BUILD)/release/build.ninja
	@cmake --build $(BUILD)/release -j $(JOBS)
	@cd $(BUILD)/release && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-asan: bootstrap $(BUILD)/asan/build.ninja
	@cmake --build $(BUILD)/asan -j $(JOBS)
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS)

# ThreadSanitizer over the whole suite; not part of `make test`.  Hostile
# sizes fail fast as under the other sanitizers (a block beyond 1 GB is the
# host's out-of-memory), instead of making the allocator map and clear them.
TSAN_FLAGS := -fsanitize=thread -O1 -g
$(BUILD)/tsan/build.ninja: | bootstrap
	@cmake -S . -B $(BUILD)/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" \
	  "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >/dev/null

test-tsan: bootstrap $(BUILD)/tsan/build.ninja
	@cmake --build $(BUILD)/tsan -j $(JOBS)
	@cd $(BUILD)/tsan && TSAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024 ctest --output-on-failure --no-tests=error -j $(JOBS)

demo: build
	@$(BUILD)/release/tools/zvkhost $(if $(ARGS),$(ARGS),demo)

# The benchmarks (a few minutes; not part of `make test`): what they need only.
bench: bootstrap $(BUILD)/release/build.ninja
	@cmake --build $(BUILD)/release -j $(JOBS) --target zvkbench
	@$(BUILD)/release/bench/zvkbench

# Rewrites tests/interface/interface.golden from what the plug-in registers
# now; run it for a deliberate change of the interface and commit the file.
golden: build
	@ZVK_UPDATE_GOLDEN=1 $(BUILD)/release/tests/interface/interface_test --gtest_brief=1

# libFuzzer campaigns (clang, ASan + UBSan): FUZZ_SECONDS per target, default 300.
fuzz: bootstrap
	@bash scripts/fuzz

clean:
	rm -rf $(BUILD)
