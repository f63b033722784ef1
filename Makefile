# The two commands of the README (`make test`, later `make run`) and the
# optimised test, benchmark and fuzz runs. Every target installs missing Debian
# packages first (a no-op when all are present).

BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: deps test test-optimised run bench fuzz clean

deps:
	@scripts/install-deps

# Line tables only (-g1): the sanitizers' reports keep their file and line, and
# compiling the heaviest tests takes about a sixth less time.
test: deps
	cmake -S . -B $(BUILD)/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTARNO_SANITIZE=ON -DTARNO_WERROR=ON
	cmake --build $(BUILD)/test -j $(JOBS)
	ctest --test-dir $(BUILD)/test --output-on-failure -j $(JOBS)

# The same suite on the optimised build that users run: its end-to-end tests
# drive that executable.
test-optimised: deps
	cmake -S . -B $(BUILD)/optimised -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/optimised -j $(JOBS)
	ctest --test-dir $(BUILD)/optimised --output-on-failure -j $(JOBS)

# An optimised tarno-lsp, shown at work: with a display it opens the example
# project in the live preview, as an editor's "Show Preview" does; without one
# it formats the example project and prints the result.
run: deps
	cmake -S . -B $(BUILD)/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BUILD_TESTS=OFF
	cmake --build $(BUILD)/run -j $(JOBS) --target tarno-lsp
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  scripts/run-preview $(BUILD)/run/tools/lsp/tarno-lsp examples/todo; \
	else \
	  find examples -name '*.tarno' -print0 | sort -z | xargs -0 $(BUILD)/run/tools/lsp/tarno-lsp format; \
	  echo "No display (DISPLAY or WAYLAND_DISPLAY): the live preview of examples/todo opens with one, for example under a virtual X server: xvfb-run -s '-screen 0 1600x1200x24' make run"; \
	fi

bench: deps
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BUILD_TESTS=OFF -DTARNO_BUILD_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	for bench in $(BUILD)/bench/bench/*_bench; do $$bench || exit 1; done

# Coverage-guided fuzzing of every reader of outside input from the seed corpus,
# FUZZ_SECONDS each, FUZZ_JOBS targets side by side; any finding fails. A target's
# own limits of time and memory per input, where it has them, are in fuzz/<target>.limits.
FUZZ_JOBS ?= 8
FUZZERS = parse_fuzzer format_fuzzer frame_fuzzer styled_text_fuzzer did_change_fuzzer project_file_fuzzer image_loader_fuzzer \
  queries_fuzzer language_requests_fuzzer \
  compile_fuzzer svg_fuzzer fonts_fuzzer data_uri_fuzzer path_commands_fuzzer server_params_fuzzer config_fuzzer
FUZZERS += preview_json_fuzzer compact_form_fuzzer serial_frame_fuzzer llr_form_fuzzer
FUZZERS += preview_fuzzer simulation_data_fuzzer brush_text_fuzzer image_path_fuzzer
fuzz: deps
	cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNO_BUILD_TESTS=OFF -DTARNO_BUILD_FUZZ=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target $(FUZZERS)
	printf '%s\n' $(FUZZERS) | xargs -P $(FUZZ_JOBS) -I{} scripts/run-fuzzer $(BUILD)/fuzz {} $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
