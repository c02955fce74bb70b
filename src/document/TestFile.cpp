/*
 * Hands out the compiled-in copy as the built-in test file.
 */
#include "document/TestFile.h"

TestFileBytes BuiltInTestFile() { return CompiledInTestFile(); }
