# Zembrix: `make run` and `make test` do the whole set-up on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)

.PHONY: run test build-debug build-release bench deps install clean format

deps:
	@bash scripts/install-deps.sh

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

run: build-release
	./build/release/bin/Zembrix

test: build-debug
	bash scripts/run-tests.sh

bench: build-release
	cmake --build --preset release -j $(JOBS) --target zembrix_bench
	./build/release/bin/zembrix_bench

install: build-release
	cmake --install build/release --prefix $(or $(PREFIX),/usr/local)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
