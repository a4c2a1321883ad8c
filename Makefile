# Thin wrapper over the CMake presets: the two commands of the README.
.PHONY: run test release asan clean

JOBS ?= $(shell nproc)

# Builds the optimised mivo and starts the console.
run: release
	./build/release/mivo

# Builds and runs every test: unit tests and transcripts, optimised and under the sanitizers.
test: release asan
	ctest --preset release
	ctest --preset asan

release:
	cmake --preset release -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset release -j $(JOBS)

asan:
	cmake --preset asan -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset asan -j $(JOBS)

clean:
	rm -rf build
