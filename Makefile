# Thin wrapper over the CMake presets: the two commands of the README.
.PHONY: run test release asan debug clean

JOBS ?= $(shell nproc)

# Builds the optimised mivo and starts the console, saying first when the build found no
# editline library: the console then reads plain lines, with no editing, history or Tab.
run: release
	@grep -q MIVO_HAVE_EDITLINE build/release/build.ninja || \
	  echo "Line editing is not built in (no editline library was found): no arrow keys," \
	       "history or Tab completion. On Debian: apt-get install libedit-dev, then make run" \
	       "again." >&2
	./build/release/mivo

# Builds and runs every test: unit tests and transcripts, optimised and under the sanitizers.
# The tests on a pseudo-terminal run apart: only they are retried once when they fail.
test: release asan
	ctest --preset release
	ctest --preset release-pty
	ctest --preset asan
	ctest --preset asan-pty

release:
	cmake --preset release -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset release -j $(JOBS)
	@ln -sfn build/release/compile_commands.json compile_commands.json  # for editors

asan:
	cmake --preset asan -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset asan -j $(JOBS)

debug:
	cmake --preset debug -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset debug -j $(JOBS)

clean:
	rm -rf build
