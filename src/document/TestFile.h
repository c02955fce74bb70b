#pragma once

#include <cstddef>

// The test file the program carries: its bytes, from wherever this build keeps them.
struct TestFileBytes
{
    const unsigned char* data;
    std::size_t size;
};
TestFileBytes BuiltInTestFile();

// The copy compiled into every build (generated from res/Quorvantelix.zip).
TestFileBytes CompiledInTestFile();
