# The two commands of the README: `make demo` and `make test`. Everything else is a convenience.
BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The build's own progress is enough; make's notes on entering folders are noise.
MAKEFLAGS += --no-print-directory
CMAKE ?= cmake
CTEST ?= ctest

.PHONY: all build demo test test-sanitize exhaustive bench coverage clean install package \
        windows windows-check windows-package dependencies \
        windows-dependencies

all: build

# What the system lacks is installed first (tools/dependencies.sh holds the one list); when nothing
# is missing this is one package query.
dependencies:
	@tools/dependencies.sh ensure build

# Configured once; a configure that failed is never taken for one that worked: the stamp is made
# only after success, and a failure removes the half-made cache, so the next run starts afresh.
$(BUILD_DIR)/configured.stamp: | dependencies
	@$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release || \
	  { rm -rf $(BUILD_DIR)/CMakeCache.txt $(BUILD_DIR)/CMakeFiles; exit 1; }
	@touch $@

build: $(BUILD_DIR)/configured.stamp
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# The path a lab takes, on the bundled magnetometer and calorimeter exports: import them into a run
# folder, run the engine there (its log to a file), then the figures of merit, the plots and the
# HTML page.
DEMO_DIR = $(BUILD_DIR)/demo
demo: $(BUILD_DIR)/configured.stamp
	$(CMAKE) --build $(BUILD_DIR) --target quelvar quelvar-import quelvar-report -j $(JOBS)
	@rm -rf $(DEMO_DIR)
	@echo "== quelvar-import examples/export/ferromagnet_sweeps.dat --heat-capacity" \
	  "examples/export/ferromagnet_heat_capacity.dat -o $(DEMO_DIR)"
	@$(BUILD_DIR)/quelvar-import examples/export/ferromagnet_sweeps.dat \
	  --heat-capacity examples/export/ferromagnet_heat_capacity.dat -o $(DEMO_DIR)
	@echo
	@echo "== quelvar, run in $(DEMO_DIR); its console log goes to $(DEMO_DIR)/quelvar.log"
	@cd $(DEMO_DIR) && ../quelvar > quelvar.log; status=$$?; \
	  echo "exit status $$status; $$(wc -l < quelvar.log) log lines, the last ones:"; \
	  tail -n 4 quelvar.log; \
	  [ $$status -eq 0 ] && echo "the table: $(DEMO_DIR)/Quelvar.dat"
	@echo
	@echo "== quelvar-report Quelvar.dat: the figures of merit"
	@cd $(DEMO_DIR) && ../quelvar-report Quelvar.dat
	@echo
	@echo "== quelvar-report Quelvar.dat --plot figures/ferromagnet --html report.html: the plots and the page"
	@mkdir -p $(DEMO_DIR)/figures
	@cd $(DEMO_DIR) && ../quelvar-report Quelvar.dat --plot figures/ferromagnet --html report.html
	@echo "in $(DEMO_DIR)/figures: $$(cd $(DEMO_DIR)/figures && ls *.png | tr '\n' ' ')(and each as SVG and PDF)"
	@echo "the whole report as one page, to open in a browser: $(DEMO_DIR)/report.html"

test: build
	cd $(BUILD_DIR) && $(CTEST) --output-on-failure -j $(JOBS) -LE exhaustive

test-sanitize: dependencies
	$(CMAKE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAR_SANITIZE=ON -DQUELVAR_BENCH=OFF
	$(CMAKE) --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(CTEST) --output-on-failure -j $(JOBS) -LE "exhaustive|measurement"

exhaustive: build
	cd $(BUILD_DIR) && $(CTEST) --output-on-failure -L exhaustive

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(WINDOWS_BUILD_DIR)

# The whole run against its floor (instructions counted by callgrind when valgrind is installed,
# and 31 paired wall times), then the Google Benchmark programs.
bench: build
	python3 bench/full_run.py $(BUILD_DIR) 31
	@for b in $(BUILD_DIR)/*_bench; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# Line and branch coverage of the tests, summarised from gcov's data by tools/coverage_summary.py.
# The counters are cleared first, so that the figures are those of this run's tests alone.
coverage:
	$(CMAKE) -S . -B build-coverage -DCMAKE_BUILD_TYPE=Debug -DQUELVAR_COVERAGE=ON -DQUELVAR_BENCH=OFF
	$(CMAKE) --build build-coverage -j $(JOBS)
	find build-coverage -name '*.gcda' -delete
	cd build-coverage && $(CTEST) -j $(JOBS) -LE exhaustive >/dev/null || true
	python3 tools/coverage_summary.py build-coverage src/recordio src/runtime src/driver src/numeric src/output

# Installation: `make install PREFIX=/opt/quelvar` (default /usr/local; DESTDIR is honoured).
# `make package` builds the Debian package quelvar_VERSION_ARCH.deb in $(BUILD_DIR).
PREFIX ?= /usr/local

install: build
	$(CMAKE) --install $(BUILD_DIR) --prefix $(PREFIX)

package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Windows (64-bit), cross-built with mingw-w64 and linked statically: the programs run on a bare
# Windows. `make windows-check` also runs the unit tests and every fixture under Wine against the
# Linux build; `make windows-package` makes the zip to hand out.
WINDOWS_BUILD_DIR ?= build-windows
WINDOWS_PROGRAMS ?= quelvar quelvar-import quelvar-report
GTEST_SOURCE_DIR ?= /usr/src/googletest

# GoogleTest is built from its sources (package googletest) with the cross compiler.
WINDOWS_TEST_OPTION = -DQUELVAR_GTEST_SOURCE_DIR=$(GTEST_SOURCE_DIR)

windows-dependencies:
	@tools/dependencies.sh ensure build windows

$(WINDOWS_BUILD_DIR)/configured.stamp: | windows-dependencies
	@$(CMAKE) -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUELVAR_BENCH=OFF $(WINDOWS_TEST_OPTION) || \
	  { rm -rf $(WINDOWS_BUILD_DIR)/CMakeCache.txt $(WINDOWS_BUILD_DIR)/CMakeFiles; exit 1; }
	@touch $@

windows: $(WINDOWS_BUILD_DIR)/configured.stamp
	$(CMAKE) --build $(WINDOWS_BUILD_DIR) --target $(WINDOWS_PROGRAMS) -j $(JOBS)

windows-check: | windows-dependencies
	LINUX_BUILD=$(abspath $(BUILD_DIR)) WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD_DIR)) \
	  tools/windows_check.sh

windows-package: windows
	python3 tools/windows_package.py $(WINDOWS_BUILD_DIR) $(WINDOWS_PROGRAMS)
