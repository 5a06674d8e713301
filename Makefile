# The front door. CMake and Ninja do the work; `make help` lists what is behind it.

BUILD ?= build
JOBS ?= $(shell nproc)
# Each fuzzer is tests/fuzz/NAME_fuzzer.cpp.
FUZZERS := $(sort $(patsubst tests/fuzz/%_fuzzer.cpp,%,$(wildcard tests/fuzz/*_fuzzer.cpp)))
comma := ,

.PHONY: build run test image bench fuzz tidy format clean help setup configure
.NOTPARALLEL:

# Said before anything is installed or configured.
ifneq ($(filter image,$(MAKECMDGOALS)),)
$(if $(and $(CORE),$(OUT)),,$(error usage: make image CORE=core.elf OUT=file))
endif
ifneq ($(filter fuzz,$(MAKECMDGOALS)),)
$(if $(filter-out $(FUZZERS),$(FUZZER)),$(error no fuzzer "$(FUZZER)"; there are: $(FUZZERS)))
endif

build: configure ## build the deliverables into build/out/
	@cmake --build "$(BUILD)" -j $(JOBS) --target deliverables

run: configure ## boot in QEMU and run the modules  [ROAD=name] [APPEND="command line"] [GDB=1]
	@cmake --build "$(BUILD)" -j $(JOBS) --target deliverables run-image
	@"$(BUILD)/tools/run-image" $(if $(ROAD),--road "$$ROAD") $(if $(GDB),--gdb) \
		$(if $(filter-out undefined,$(origin APPEND)),--append "$$COMMAND_LINE")
# Passed on unexpanded, because "memmap=64M$256M" is a command line and not a make variable. An
# empty APPEND gives an empty command line.
run: export COMMAND_LINE := $(value APPEND)

test: configure ## check the format and run the tests  [LABEL=host|boot|confidential|modules]
	@tools/format.sh check
	@cmake --build "$(BUILD)" -j $(JOBS)
	@ctest --test-dir "$(BUILD)" -j $(JOBS) --output-on-failure --no-tests=error \
		$(if $(LABEL),-L '^$(LABEL)$$')

image: configure ## wrap the image around another core  CORE=core.elf OUT=file
	@cmake --build "$(BUILD)" -j $(JOBS) --target image_kit
	@"$(BUILD)/make-image" "$$CORE" "$$OUT"

bench: configure ## measure unpacking, the instructions of a boot, the stack and the image's size
	@cmake --build "$(BUILD)" -j $(JOBS) --target benchmark
	@"$(BUILD)/tests/bench/benchmark"

fuzz: configure ## fuzz all that comes from outside  [SECONDS=300] [FUZZER=name]
	@tools/install_packages.sh tools/packages-clang.txt $@
	@cmake -S . -B "$(BUILD)/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DNEVRA_FUZZ=ON \
		-DNEVRA_ZSTD_SOURCE="$$(sed -n 's/^NEVRA_ZSTD_TREE:INTERNAL=//p' "$(BUILD)/CMakeCache.txt")" \
		-DNEVRA_FUZZ_SECONDS=$(or $(SECONDS),300) >/dev/null
	@cmake --build "$(BUILD)/fuzz" -j $(JOBS) --target $(if $(FUZZER),fuzz_$(FUZZER),fuzz)

tidy: configure ## run clang-tidy over all but the tests
	@tools/install_packages.sh tools/packages-clang.txt $@
	@tools/tidy.sh "$(BUILD)"

format: setup ## format the sources
	@tools/format.sh apply

clean: ## remove the build folder
	@[ ! -e "$(BUILD)/CMakeCache.txt" ] || { build=$$(realpath "$(BUILD)"); \
		case $$(realpath .)/ in "$${build%/}"/*) echo "$(BUILD) holds the sources, so it stays." >&2; exit 1 ;; esac; \
		rm -rf "$(BUILD)"; }

help: ## show this list
	@sed -n 's/^\([a-z]*\):.*## /make \1\t/p' Makefile | expand -t 14
	@echo 'Roads: bios (the default), 32, 64, uefi, uefi32, handover64, handover32'
	@echo 'Fuzzers: $(subst $() ,$(comma) ,$(FUZZERS))'

setup:
	@tools/install_packages.sh tools/packages.txt $(MAKECMDGOALS) $(if $(ROAD),"$$ROAD")

configure: setup
	@cmake -S . -B "$(BUILD)" -G Ninja --log-level=WARNING \
		$(if $(ZSTD_SOURCE),-DNEVRA_ZSTD_SOURCE="$$ZSTD_SOURCE") >/dev/null
