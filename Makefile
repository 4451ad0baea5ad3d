# make run  : install what is missing, build, start Kelvor in dummy mode on the example profile
# make test : install what is missing, build with the sanitizers, run every test
# make bench: install what is missing, build optimised, run every benchmark
# make fuzz : install what is missing, build the fuzz targets with clang, run each for a minute
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Most tests wait on a simulated controller rather than compute, so the
# suite runs twice as many tests at once as there are cores.
TEST_JOBS ?= $(shell expr 2 \* $(JOBS))
RUN_BUILD  := build/run
TEST_BUILD := build/test
BENCH_BUILD := build/bench
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 60
RUN_DIR    := run

.PHONY: all deps build-run build-test build-bench build-fuzz run test bench fuzz clean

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

build-fuzz:
	@bash scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKELVOR_FUZZ=ON -DKELVOR_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kelvor_fuzzers

run: build-run
	@mkdir -p $(RUN_DIR)
	@[ -f $(RUN_DIR)/DIFPROF.DAT ] || cp src/resources/DIFPROF.DAT $(RUN_DIR)/DIFPROF.DAT
	$(RUN_BUILD)/kelvor --mode dummy --system-dir $(RUN_DIR)

test: build-test
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(TEST_JOBS)

bench: build-bench
	@set -e; for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# Each target runs from its seeds in fuzz/corpus/<name>/; what it finds is
# kept in $(FUZZ_BUILD)/corpus/<name>/, the seeds stay as they are.
fuzz: build-fuzz
	@set -e; for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do [ -x "$$f" ] || continue; \
	  n=$${f##*/fuzz_}; mkdir -p $(FUZZ_BUILD)/corpus/$$n fuzz/corpus/$$n; echo "== $$n"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	    $(FUZZ_BUILD)/corpus/$$n fuzz/corpus/$$n; \
	done

clean:
	rm -rf build
