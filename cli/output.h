#pragma once

#include <QString>
#include <cstdio>

// kalvor-cli's two streams, written whole line by line from any thread.
namespace kalvor::cli {

void print_to(std::FILE *stream, const QString &text);
// Results.
void out(const QString &text);
// Errors, causes and warnings.
void err(const QString &text);

} // namespace kalvor::cli
