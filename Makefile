# The two set-up commands are `make run` and `make test`; see README.md.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps build run test bundle install clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

run: build
	@bash scripts/run-app.sh $(BUILD)

test: build
	@bash scripts/with-xvfb.sh bash scripts/run-tests.sh $(BUILD)

# Installs the app for this user (PREFIX=/usr/local for everyone) with a .desktop file that
# registers x-scheme-handler/app-k4pz8wq2mx7r1bte and the image and PDF types.
PREFIX ?= $(HOME)/.local
install: build
	@bash host/bundle/install.sh $(BUILD) $(PREFIX)

clean:
	rm -rf $(BUILD) frontend/dist

# Builds the release in $(BUILD)-release (WebDriver automation compiled out) and packs its
# Tarnwick.app into $(BUILD)-release/Tarnwick.app.tar.gz; sign it with scripts/sign-release.sh.
bundle: deps
	@cmake -S . -B $(BUILD)-release -G Ninja -DTARNWICK_AUTOMATION=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-release --target tarnwick
	@bash scripts/make-bundle.sh $(BUILD)-release
