# Thin wrapper over the CMake presets: the two commands of the README.
.PHONY: run test tidy install release asan debug web serve-web test-web clean

JOBS ?= $(shell nproc)

# Builds the optimised mivo and starts the console, saying first when the build found no
# editline library: the console then reads plain lines, with no editing, history or Tab.
run: release
	@grep -q MIVO_HAVE_EDITLINE build/release/build.ninja || \
	  echo "Line editing is not built in (no editline library was found): no arrow keys," \
	       "history or Tab completion. On Debian: apt-get install libedit-dev, then make run" \
	       "again." >&2
	./build/release/mivo

WEB_PORT ?= 8000

# Builds and runs every test: unit tests and transcripts, optimised and under the sanitizers,
# and the browser test where emscripten, chromium, node and tests/web/node_modules are there.
# The tests on a pseudo-terminal run apart: only they are retried once when they fail.
test: release asan
	ctest --preset release
	ctest --preset release-pty
	ctest --preset asan
	ctest --preset asan-pty
	@if tests/web/have_tools.sh; then ctest --preset browser; \
	else echo "browser test skipped: $$(tests/web/have_tools.sh --why)"; fi

# clang-tidy over every source a native build compiles (tests/tidy.sh); fails on a finding.
tidy:
	tests/tidy.sh

# The browser test alone (it builds the web target itself).
test-web: release
	ctest --preset browser

PREFIX ?= $(HOME)/.local

# Installs the optimised program into $(PREFIX)/bin and its manual page into
# $(PREFIX)/share/man/man1.
install: release
	cmake --install build/release --prefix $(PREFIX)

release:
	cmake --preset release -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset release -j $(JOBS)
	@ln -sfn build/release/compile_commands.json compile_commands.json  # for editors

asan:
	cmake --preset asan -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} > /dev/null
	cmake --build --preset asan -j $(JOBS)

debug:
	cmake --preset debug -DCMAKE_COMPILE_WARNING_AS_ERROR=$${CI:+ON} $(DEBUG_FLAGS) > /dev/null
	cmake --build --preset debug -j $(JOBS)

# The page and the WebAssembly module, into build/web/.
web:
	cmake --preset web > /dev/null
	cmake --build --preset web -j $(JOBS)

# Serves build/web/ on this machine only.
serve-web: web
	@echo "mivo in the browser: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends the server)"
	python3 -m http.server --bind 127.0.0.1 --directory build/web $(WEB_PORT)

clean:
	rm -rf build
