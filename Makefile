# A thin layer over CMake: `make`, `make run`, `make test`, `make bench`,
# `make install`, `make uninstall`, `make pictures`, `make deb`; and for
# whoever changes the code, `make format` and `make tidy`.
.PHONY: all run test bench fuzz clean install uninstall pictures deb format format-all tidy \
  deps-build deps-test deps-fuzz deps-deb deps-format deps-tidy

# Where `make install` puts the suite (DESTDIR is honoured too).
PREFIX ?= /usr/local

all: build/build.ninja
	cmake --build build

run: all
	./build/bin/launcher

# The build shows only what fails; every test's line goes to
# build-test/test.log, and what is printed is the line and the whole output
# of each test that failed, then the counts and the time. The tests include
# the Debian package's own (debian/tests), on the package built here
# (its log in build-test/deb.log) and unpacked into a temporary root. As
# many tests run at once as this process may use processors (taskset holds).
test: build-test/build.ninja
	cmake --build build-test -- --quiet
	@$(MAKE) --no-print-directory deb >build-test/deb.log 2>&1 || \
	  { tail -n 40 build-test/deb.log; echo "make deb failed: build-test/deb.log"; exit 1; }
	@status=0; ctest --preset test -j $$(nproc) >build-test/test.log 2>&1 || status=$$?; \
	  ./tools/test-summary build-test/test.log; exit $$status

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
	@# lintian warns when run as root; --allow-root is for that warning alone
	@# (running it as another user fails where that user cannot enter the tree).
	@if [ "$$(id -u)" = 0 ]; then allow=--allow-root; fi; \
	  lintian $$allow --fail-on error,warning --display-info build-deb/*.changes
	@ls build-deb/*.deb

# Lays out the C++ lines that differ from FORMAT_BASE (by default the last
# commit, so the lines not committed yet) as .clang-format says, and no
# others: the code is laid out by hand in places where the tool would do
# otherwise, so a change is formatted without reformatting what it did not
# touch. `make format FORMAT_BASE=main` formats the lines of a branch.
FORMAT_BASE ?= HEAD
format: deps-format
	git clang-format --force --extensions cpp,h $(FORMAT_BASE)

# Lays out every C++ source of the project, whole; generated and sample
# files are not among them. Today that rewrites hundreds of lines laid out
# by hand, so it is for a tree that has been formatted once on purpose.
format-all: deps-format
	git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i

# Runs clang-tidy with the checks of .clang-tidy, which the code passes,
# over every source the test build compiles; a finding fails it. It reads
# that build's compile commands: clang is told to ignore GCC's own warning
# options and the warnings that the build itself makes errors.
tidy: build-test/build.ninja | deps-tidy
	run-clang-tidy -p build-test -quiet -header-filter='$(CURDIR)/[a-z_]+/' \
	  -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error >build-test/tidy.log 2>&1 || \
	  { grep -E 'warning:|error:' build-test/tidy.log; echo "make tidy failed: build-test/tidy.log"; exit 1; }

clean:
	rm -rf build build-test build-fuzz build-deb

# Installs what is missing from Debian's packages when run as root;
# otherwise says which command would.
deps-build:
	@./tools/need-packages cmake:cmake ninja:ninja-build g++:g++

deps-test: deps-build
	@./tools/need-packages pkg-config:pkg-config vterm.pc:libvterm-dev gtest:libgtest-dev \
	  tmux:tmux groff:groff-base man:man-db screen:screen zsh:zsh python3:python3 \
	  /usr/share/bash-completion/bash_completion:bash-completion psfgettable:kbd \
	  /usr/share/consolefonts/Lat15-Fixed16.psf.gz:console-setup-linux \
	  /usr/share/i18n/charmaps/ISO-8859-1.gz:locales \
	  /usr/lib/$$(gcc -dumpmachine)/faketime/libfaketime.so.1:libfaketime

deps-fuzz: deps-build
	@./tools/need-packages clang++:clang
	@rt="$$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-x86_64.a"; test -f "$$rt" || \
	  ./tools/need-packages "$$rt:libclang-rt-$$(clang++ -dumpversion | cut -d. -f1)-dev"

deps-format:
	@./tools/need-packages clang-format:clang-format git:git git-clang-format:clang-format

deps-tidy:
	@./tools/need-packages run-clang-tidy:clang-tidy

deps-deb: deps-build
	@./tools/need-packages /usr/share/build-essential/list:build-essential \
	  dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian
