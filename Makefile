# make run   — install missing packages, build, launch the host on the bundled web root
# make test  — install missing packages, build with sanitizers, run every test headless, then
#              check the Debian package and install it into a clean Debian 12 root
# make package — build optimised and make the Debian package build/release/klv-varar_<version>_<arch>.deb
# make bench — build optimised and run the benchmarks in bench/ headless
# make tsan  — build the core subsystems with ThreadSanitizer and run their tests
# make soak  — build optimised and put the real host under load (figures, not part of make test)
JOBS ?= $(shell nproc)
SOAK_SECONDS ?= 60

.PHONY: deps package-deps run test package bench soak tsan build-release build-test clean

deps:
	@scripts/install-deps.sh

build-release: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKLV_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build-release
	./build/release/klv-varar

# The package test's tools and its clean Debian 12 root (made once, cached).
package-deps:
	@scripts/install-deps.sh --package-test

# Never with sanitizers, whatever an earlier configure of build/release chose.
package: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKLV_BUILD_TESTS=OFF -DKLV_SANITIZE=OFF \
	  -DKLV_THREAD_SANITIZE=OFF -DKLV_BUILD_FUZZ=OFF
	rm -f build/release/klv-varar_*.deb
	cmake --build build/release -j $(JOBS) --target package

build-test: deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKLV_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

test: build-test package package-deps
	scripts/run-tests.sh build/test
	scripts/test-package.sh build/release

bench: deps
	@scripts/install-deps.sh --bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKLV_BUILD_TESTS=OFF -DKLV_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- scripts/run-benchmarks.sh build/bench

tsan: deps
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKLV_THREAD_SANITIZE=ON
	cmake --build build/tsan -j $(JOBS) --target klv_core_tests
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  dbus-run-session -- \
	  ctest -L '^core$$' --output-on-failure --timeout 600 -j $(JOBS)

soak: build-release
	@scripts/install-deps.sh --bench
	XDG_RUNTIME_DIR=$$(mktemp -d) xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
	  scripts/soak.py build/release/klv-varar $(SOAK_SECONDS)

clean:
	rm -rf build
