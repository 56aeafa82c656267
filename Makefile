# The two set-up commands are `make run` and `make test`; see README.md.
BUILD ?= build
CMAKE_FLAGS ?=
# What scripts/install-deps.sh installs: "all" (tests and benchmarks too) unless only the app
# is wanted; `make run` and `make install` take "run".
DEPS ?= all
run install: DEPS = run
# The private Node.js that install-deps.sh puts there when the system's is too old.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: deps deps-run build run test test-sanitized release bundle deb install uninstall clean

# ccache, when there is one, for both builds; with paths taken relative to this folder the
# release build reuses what the normal build compiled the same way.
ifneq ($(shell command -v ccache 2>/dev/null),)
CCACHE_FLAGS = -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR = $(CURDIR)
export CCACHE_NOHASHDIR = 1
endif

deps:
	@bash scripts/install-deps.sh $(DEPS)

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CCACHE_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

run: build
	@bash scripts/run-app.sh $(BUILD)

test: build
	@bash scripts/with-xvfb.sh bash scripts/run-tests.sh $(BUILD)
	@$(MAKE) --no-print-directory test-sanitized

# The hostile suite again, against a build of the CLI and the worker with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own; any report fails it. Leak checks stay off:
# the worker's sandbox does not let the leak checker stop its threads.
SANITIZED_BUILD ?= $(BUILD)-sanitized
test-sanitized: deps
	@echo "== Hostile suite under the address and undefined-behaviour sanitizers"
	@cmake -S . -B $(SANITIZED_BUILD) -G Ninja $(CCACHE_FLAGS) -DTARNWICK_SANITIZE=address,undefined $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZED_BUILD) --target tarnwick-cli tarnwick-worker
	@ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(SANITIZED_BUILD) -L hostile --output-on-failure -j 3

# Installs the app for this user (PREFIX=/usr/local for everyone) with a .desktop file that
# registers x-scheme-handler/app-k4pz8wq2mx7r1bte and the image and PDF types.
PREFIX ?= $(HOME)/.local
install: build
	@bash host/bundle/install.sh $(BUILD) $(PREFIX)

# Removes what `make install` put under PREFIX; settings, cache and saved files stay.
uninstall:
	@bash host/bundle/uninstall.sh $(PREFIX)

clean:
	rm -rf $(BUILD) frontend/dist

# The release in $(BUILD)-release: WebDriver automation compiled out.
release: deps
	@cmake -S . -B $(BUILD)-release -G Ninja -DTARNWICK_AUTOMATION=OFF $(CCACHE_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-release --target tarnwick tarnwick-cli tarnwick-man tarnwick-cli-man tarnwick-cli-completions

# Packs the release's Tarnwick.app into $(BUILD)-release/Tarnwick.app.tar.gz; sign it with
# scripts/sign-release.sh.
bundle: release
	@bash scripts/make-bundle.sh $(BUILD)-release

# The Debian package $(BUILD)-release/tarnwick_<version>_<arch>.deb of the release.
deb: release
	@bash scripts/make-deb.sh $(BUILD)-release
