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

# The checked build: warnings are errors.
check:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DTARVI_WERROR=ON >/dev/null
	$(MAKE) all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	cd bench && BUILD=$(abspath $(BUILD)) ./run

clean:
	rm -rf $(BUILD) tarvi
