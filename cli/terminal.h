#pragma once

#include <cstdio>

namespace kalvor::cli {

// True when `stream` goes to a terminal (not a pipe or a file).
bool is_terminal(std::FILE *stream);

} // namespace kalvor::cli
