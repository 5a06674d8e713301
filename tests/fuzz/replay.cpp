// In place of libFuzzer: runs each named file through a fuzzer once.

#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzzer.h"

int main(int argc, char** argv) {
    for (const char* name : std::span(argv + 1, argv + argc)) {
        std::fprintf(stderr, "%s\n", name);
        std::ifstream file(name, std::ios::binary);
        require(file.is_open(), "the case can be read");
        const std::vector<u8> input(std::istreambuf_iterator<char>(file), {});
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}
