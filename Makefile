# Quick start: `make record` records the bundled sample; `make test` runs every test of both builds.
# Both install what is missing first (Debian packages; root or sudo).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# Tests mostly wait on the wall clock (recordings, polls): on two cores the suites keep them only about a
# third busy at two tests per core, so they run four per core (at most 32 at once, for the memory of the
# sanitizer suites on large machines).
CTEST_JOBS ?= $(shell j=$$(( $(JOBS) * 4 )); echo $$(( j < 32 ? j : 32 )))
CTEST_FLAGS ?= --output-on-failure -j $(CTEST_JOBS) --timeout 600
SUITES := native win32 win64 asan tsan
# What `make test` runs, in this order: the sdk suite uses both Windows builds.
TEST_SUITES := native win32 win64 sdk asan tsan

FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

.PHONY: deps deb $(SUITES) test $(addprefix test-,$(SUITES)) record serve clean fuzz fuzz-smoke bench bench-core bench-load bench-live bench-python bench-service \
        soak tidy format-check sdk test-sdk

deps:
	@bash scripts/install-deps.sh

# Configure and build one preset.
$(SUITES): deps
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)

# Build one preset and run its tests (scripts/suite.sh). A target that fails to build does not keep the
# others from being built and tested (ctest then reports it as not built); the suite fails either way. Its
# ctest output is kept in build/<preset>-ctest.log.
$(addprefix test-,$(SUITES)): test-%: deps
	@status=0; JOBS=$(JOBS) bash scripts/suite.sh build $*; rc=$$?; \
	[ $$rc -ne 2 ] || exit 1; [ $$rc -eq 0 ] || status=1; \
	CTEST_FLAGS="$(CTEST_FLAGS)" bash scripts/suite.sh check $* || status=1; \
	exit $$status

# The SDK for Windows host developers, dist/vexmora-sdk-<version>.zip, and the installer of both DLLs,
# dist/vexmora-<version>.msi, from the win32 and win64 builds (packaging/sdk.sh).
sdk: deps
	@for preset in win32 win64; do \
	  cmake --preset $$preset >/dev/null && cmake --build --preset $$preset --target Vexmora RecordHost -j $(JOBS) \
	    >/dev/null || exit 1; \
	done
	@build=$$(sed -n 's/^#define VX_BUILD_VERSION_TEXT "\(.*\)"$$/\1/p' build/win32/version/BuildVersion.h); \
	bash packaging/sdk.sh dist build/win32 build/win64 $$build && echo "dist: $$(cd dist && ls | tr "\n" " ")"

# The SDK and the installer used as host developers use them, under Wine (tests/sdk); ctest output in
# build/sdk-ctest.log.
test-sdk: sdk
	@trap "for p in wineprefix-sample wineprefix-msi; do WINEPREFIX=$(CURDIR)/build/sdk/\$$p wineserver -k 2>/dev/null; done; true" EXIT; \
	build=$$(sed -n 's/^#define VX_BUILD_VERSION_TEXT "\(.*\)"$$/\1/p' build/win32/version/BuildVersion.h); \
	cmake -S tests/sdk -B build/sdk -DVX_DIST=$(CURDIR)/dist -DVX_BUILD_VERSION=$$build >/dev/null || exit 1; \
	ctest --test-dir build/sdk $(CTEST_FLAGS) 2>&1 | tee build/sdk-ctest.log; \
	exit $${PIPESTATUS[0]}

# Every suite runs even when an earlier one fails; the target fails when any did. The checks of the sources
# (make format-check, and make tidy beside the suites) are part of it, their output in build/format-check.log
# and build/tidy.log. Each suite's build runs beside the previous suite's tests, which mostly wait on the
# clock (scripts/test-all.sh). The summary at the end repeats each suite's ctest result and its failed tests.
test: deps
	@JOBS=$(JOBS) CTEST_FLAGS="$(CTEST_FLAGS)" MAKE="$(MAKE)" bash scripts/test-all.sh $(TEST_SUITES)

# The Debian package, dist/vexmora_<version>_amd64.deb, from the native build (cmake/Deb.cmake).
deb: deps native
	@cd build/native && cpack >/dev/null && echo "dist: $$(cd $(CURDIR)/dist && ls vexmora_*.deb)"

# Only the tool is built, so that the first recording does not wait for every test.
record: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native --target vexmora-record -j $(JOBS) >/dev/null
	build/native/tools/vexmora-record $(ARGS)

# The recorder service on the bundled sample with the example configuration (two cameras, recordings in
# build/serve/recordings); it prints the API's address and runs until Ctrl-C.
SERVE_PORT ?= 8080
serve: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native --target vexmora-recorder -j $(JOBS) >/dev/null
	@mkdir -p build/serve
	@sed -e 's|@ROOT@|$(CURDIR)/build/serve/recordings|' -e 's|@SAMPLE@|$(CURDIR)/samples/sample.mov|' \
	  -e 's|127.0.0.1:8080|127.0.0.1:$(SERVE_PORT)|' tools/service/recorder.example.yaml > build/serve/recorder.yaml
	build/native/tools/service/vexmora-recorder --config build/serve/recorder.yaml

# Every fuzzer of fuzz/ for FUZZ_SECONDS seconds each (clang, ASan + UBSan; build folder build/fuzz);
# fuzz-smoke runs the committed inputs and a short search, as part of `make test`.
fuzz: deps
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

fuzz-smoke: deps
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SMOKE_SECONDS)

# Micro benchmarks (Release, build/bench): figures and ratios into bench/results/<date>.json.
bench: deps
	JOBS=$(JOBS) bash scripts/bench.sh

# The core alone: N = 64, 256, 1000 streams at live pace through the control, no checks (bench/README.md).
bench-core: deps
	bash scripts/core-bench.sh $(ARGS)

# Whole-process benchmarks: against ffmpeg, and stream scale on two cores (see bench/load/README.md).
bench-load: deps
	bash scripts/load-bench.sh vs-ffmpeg
	bash scripts/load-bench.sh scale

# The recorder service with 256 cameras on two cores: the API's latency, CPU per GB, memory per camera.
bench-service: deps
	bash scripts/service-bench.sh $(ARGS)

# Live cameras: the tool against ffmpeg and GStreamer on one RTSP server, the same two cores (bench/README.md).
bench-live: deps
	bash scripts/live-bench.sh $(ARGS)

# The core benchmark's run pushed from one Python process through vexmora.Recorder, beside the C++ one.
bench-python: deps
	bash scripts/python-bench.sh $(ARGS)

# Many streams and recordings started and stopped under AddressSanitizer (build/soak).
soak: deps
	bash scripts/soak.sh

# clang-tidy with the checks of .clang-tidy (and tests/.clang-tidy, com/.clang-tidy) over the shipped code
# and the tests, native and the COM frame as MinGW builds it (scripts/tidy.sh); fails on a finding.
tidy: deps
	@JOBS=$(JOBS) bash scripts/tidy.sh

# Lists the sources that differ from .clang-format, and fails when there is one.
format-check:
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' | grep -v '^tests/layering/fixture/')

clean:
	rm -rf build
