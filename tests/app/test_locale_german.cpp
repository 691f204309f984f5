// The tool under a German locale, whose decimal separator is a comma.
#include "support/locale_round_trip.h"

int main(int argc, char **argv) {
    return run_in_locale("de_DE.UTF-8", argc, argv);
}
