# make run   — install missing packages, build, launch the host on the bundled web root
# make test  — install missing packages, build with sanitizers, run every test headless
# make bench — build optimised and run the benchmarks in bench/ headless
JOBS ?= $(shell nproc)

.PHONY: deps run test bench build-release build-test clean

deps:
	@scripts/install-deps.sh

build-release: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKLV_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build-release
	./build/release/klv-varar

build-test: deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKLV_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	scripts/run-tests.sh build/test

bench: deps
	@scripts/install-deps.sh --bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKLV_BUILD_TESTS=OFF -DKLV_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- scripts/run-benchmarks.sh build/bench

clean:
	rm -rf build
