# A thin layer over CMake: `make`, `make run`, `make test`, `make bench`,
# `make install`, `make uninstall`, `make pictures`, `make deb`.
.PHONY: all run test bench fuzz clean install uninstall pictures deb deps-build deps-test deps-fuzz deps-deb

# Where `make install` puts the suite (DESTDIR is honoured too).
PREFIX ?= /usr/local

all: build/build.ninja
	cmake --build build

run: all
	./build/bin/launcher

# As many tests at once as this process may use processors (taskset holds).
test: build-test/build.ninja
	cmake --build build-test
	ctest --preset test -j $$(nproc)

# Each build tree is configured from its preset when it has not been yet or
# the presets have changed since; CMake itself configures it again when its
# CMakeLists.txt change.
build/build.ninja: CMakePresets.json | deps-build
	cmake --preset release && touch $@
build-test/build.ninja: CMakePresets.json | deps-test
	cmake --preset test && touch $@
build-fuzz/build.ninja: CMakePresets.json | deps-fuzz
	cmake --preset fuzz && touch $@

# Measures the display programs beside cmatrix and writes the table in
# README.md; BENCH_ARGS passes options on (e.g. --seconds=5 --only=spiral).
bench: all
	./build/bin/kv_bench --write-readme $(BENCH_ARGS)

# About a minute of libFuzzer on the launcher's table reader (the fuzz
# preset, with clang, in build-fuzz), from the seed corpus in
# tests/fuzz/corpus; new cases stay in build-fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz: build-fuzz/build.ninja
	cmake --build --preset fuzz
	mkdir -p build-fuzz/corpus
	./build-fuzz/bin/table_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=20000 -timeout=10 \
	  -print_final_stats=1 build-fuzz/corpus tests/fuzz/corpus

install: all
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# Removes what `make install` put there, as its manifest lists it, and the
# directories it created once they are empty; give it the same PREFIX and
# DESTDIR.
MANIFEST ?= build/install_manifest.txt
uninstall:
	cmake -DMANIFEST="$(MANIFEST)" -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

# Redraws docs/pictures/*.svg from the display programs (in the test build),
# then looks at each in headless Chromium. The test build is configured
# again only when it was configured without libpng, which that look needs.
pictures: build-test/build.ninja
	@./tools/need-packages chromium:chromium libpng.pc:libpng-dev
	@grep -qs '^KV_PICTURE_CHECK:INTERNAL=ON$$' build-test/CMakeCache.txt || cmake --preset test
	cmake --build build-test --target pictures

# The Debian package kv-screen-suite, built by dpkg-buildpackage from debian/
# in a copy of the tree under build-deb/ (it writes the package beside the
# tree it builds), then checked by lintian, which must report no error and
# no warning.
deb: deps-deb
	rm -rf build-deb
	mkdir -p build-deb/kv-screen-suite
	tar -c --exclude=./.git --exclude='./build*' . | tar -x -C build-deb/kv-screen-suite
	cd build-deb/kv-screen-suite && dpkg-buildpackage -b --no-sign
	lintian --fail-on error,warning --display-info build-deb/*.changes
	@ls build-deb/*.deb

clean:
	rm -rf build build-test build-fuzz build-deb

# Installs what is missing from Debian's packages when run as root;
# otherwise says which command would.
deps-build:
	@./tools/need-packages cmake:cmake ninja:ninja-build g++:g++

deps-test: deps-build
	@./tools/need-packages pkg-config:pkg-config vterm.pc:libvterm-dev gtest:libgtest-dev \
	  tmux:tmux groff:groff-base man:man-db zsh:zsh \
	  /usr/share/bash-completion/bash_completion:bash-completion psfgettable:kbd \
	  /usr/share/consolefonts/Lat15-Fixed16.psf.gz:console-setup-linux \
	  /usr/lib/$$(gcc -dumpmachine)/faketime/libfaketime.so.1:libfaketime

deps-fuzz: deps-build
	@./tools/need-packages clang++:clang
	@rt="$$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-x86_64.a"; test -f "$$rt" || \
	  ./tools/need-packages "$$rt:libclang-rt-$$(clang++ -dumpversion | cut -d. -f1)-dev"

deps-deb: deps-build
	@./tools/need-packages /usr/share/build-essential/list:build-essential \
	  dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian
