# `make` builds the kernel and bootstraps the compiled world: the kernel's
# interpreted world compiles the library and the compiler to C, and the
# kernel linked with those objects saves the world `./tarvi` runs.
# `make check` builds it and runs every test.  COMPILED_MODULES=OFF builds
# the interpreted world instead (the library loaded from source), for
# debugging the library.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_BUILD_TYPE ?= RelWithDebInfo
COMPILED_MODULES ?= ON
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DTARVI_WERROR=ON \
  -DTARVI_COMPILED_MODULES=$(COMPILED_MODULES)

.PHONY: all check clean bench

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cp -f $(BUILD)/tarvi tarvi

$(BUILD)/CMakeCache.txt:
	$(CONFIGURE)

# `make check` builds with warnings as errors and runs every test, the
# bootstrap's stage-2 fixed point among them; then it builds the checked
# debug build (object accessors check the type tag) in its own directory
# and runs its tests once, without the stress passes (and without the
# COMPILATION-SPEED 3 pass, which tests/CMakeLists.txt leaves out there).
# That build stays interpreted: its world loads the library from source,
# so that the evaluator runs the library through the checked accessors,
# which covers them far more than compiled modules calling straight into
# the kernel, and it spares CI a second bootstrap at debug speed.  It is
# compiled at -Og, not -O0: every check and assertion stays and so does the
# debug information, the release build's -O2 covers the optimised code, and
# the evaluator that runs the library (nearly all of that build's test time)
# runs twice as fast.
CHECKED_BUILD ?= build-checked
CHECKED_FLAGS = -Og -g
check:
	$(CONFIGURE) >/dev/null
	$(MAKE) all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(CHECKED_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARVI_WERROR=ON -DTARVI_CHECKED_ACCESSORS=ON \
	  "-DCMAKE_CXX_FLAGS_DEBUG=$(CHECKED_FLAGS)" "-DCMAKE_C_FLAGS_DEBUG=$(CHECKED_FLAGS)" \
	  -DTARVI_COMPILED_MODULES=OFF >/dev/null
	cmake --build $(CHECKED_BUILD) -j $(JOBS)
	cd $(CHECKED_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^gc_stress'

bench: all
	cd bench && BUILD=$(abspath $(BUILD)) ./run

clean:
	rm -rf $(BUILD) $(CHECKED_BUILD) tarvi
