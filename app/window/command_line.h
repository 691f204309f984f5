#pragma once

// Options the tool answers without opening its window and without the process id line:
//   -h, --help       the options (kHelpText) on standard output, exit code 0
//   --version        "KalvorDrevis <version>" on standard output, exit code 0
//   --check-install  builds the window off screen and reports on standard output whether
//                    the window icon was found and read: "icon found: <path>" with exit
//                    code 0, or "icon missing: <path>" with exit code 1
// Returns the exit code when one of them was given, otherwise -1: start normally, with every
// argument left for the Qt application.
namespace kalvor {

int answer_early_options(int argc, char *argv[]);

// What --help prints.
extern const char *const kHelpText;

} // namespace kalvor
