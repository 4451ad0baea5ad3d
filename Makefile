# make run  : install what is missing, build, start Kelvor in dummy mode on the example profile
# make test : install what is missing, build with the sanitizers, run every test
# make bench: install what is missing, build optimised, run every benchmark
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_BUILD  := build/run
TEST_BUILD := build/test
BENCH_BUILD := build/bench
RUN_DIR    := run

.PHONY: all deps build-run build-test build-bench run test bench clean

all: build-run

# The package check runs again only when the install script has changed.
DEPS_STAMP := build/.deps-installed

deps: $(DEPS_STAMP)

$(DEPS_STAMP): scripts/install-deps
	@bash scripts/install-deps
	@mkdir -p $(dir $@) && touch $@

# Configured once, with Ninja: a build with nothing to do is then a fraction
# of a second (CMake configures again by itself when its files change).
RUN_CONFIGURED = $(wildcard $(RUN_BUILD)/build.ninja)

build-run: deps
ifeq ($(RUN_CONFIGURED),)
	@rm -rf $(RUN_BUILD)
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVOR_TESTS=OFF >/dev/null
endif
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target kelvor

build-test: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKELVOR_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)

build-bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kelvor_benchmarks

run: build-run
	@mkdir -p $(RUN_DIR)
	@[ -f $(RUN_DIR)/DIFPROF.DAT ] || cp src/resources/DIFPROF.DAT $(RUN_DIR)/DIFPROF.DAT
	$(RUN_BUILD)/kelvor --mode dummy --system-dir $(RUN_DIR)

test: build-test
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: build-bench
	@set -e; for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build
