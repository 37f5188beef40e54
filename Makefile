# `make` builds the kernel and the tarvi executable; `make check` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_BUILD_TYPE ?= RelWithDebInfo

.PHONY: all check clean bench

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cp -f $(BUILD)/tarvi tarvi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DTARVI_WERROR=ON

# `make check` builds with warnings as errors, runs every test, then builds
# the checked debug build (object accessors check the type tag) in its own
# directory and runs its tests once, without the stress passes; that build's
# world loads the library from source, which exercises the kernel's checked
# accessors the most and skips a second bootstrap.
CHECKED_BUILD ?= build-checked
check:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DTARVI_WERROR=ON >/dev/null
	$(MAKE) all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(CHECKED_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARVI_WERROR=ON -DTARVI_CHECKED_ACCESSORS=ON \
	  -DTARVI_COMPILED_MODULES=OFF >/dev/null
	cmake --build $(CHECKED_BUILD) -j $(JOBS)
	cd $(CHECKED_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^gc_stress'

bench: all
	cd bench && BUILD=$(abspath $(BUILD)) ./run

clean:
	rm -rf $(BUILD) $(CHECKED_BUILD) tarvi
