# Quick start: `make record` records the bundled sample; `make test` runs every test of both builds.
# Both install what is missing first (Debian packages; root or sudo).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS) --timeout 600

.PHONY: deps native win32 asan tsan test test-native test-win32 test-asan test-tsan record clean

deps:
	@bash scripts/install-deps.sh

native win32 asan tsan: deps
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)

test-native: native
	ctest --test-dir build/native $(CTEST_FLAGS)

test-win32: win32
	@trap 'WINEPREFIX=$(CURDIR)/build/win32/wineprefix wineserver -k 2>/dev/null || true' EXIT; \
	ctest --test-dir build/win32 $(CTEST_FLAGS)

test-asan: asan
	ctest --test-dir build/asan $(CTEST_FLAGS)

test-tsan: tsan
	ctest --test-dir build/tsan $(CTEST_FLAGS)

# Every suite runs even when an earlier one fails; the target fails when any did.
test:
	@status=0; \
	for t in test-native test-win32 test-asan test-tsan; do \
	  echo "=== $$t"; $(MAKE) --no-print-directory $$t || status=1; \
	done; \
	exit $$status

record: native
	@if [ -x build/native/tools/vexmora-record ]; then build/native/tools/vexmora-record $(ARGS); \
	else echo "vexmora-record is not built yet"; exit 1; fi

clean:
	rm -rf build
