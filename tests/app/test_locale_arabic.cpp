// The tool under an Arabic locale, whose digits are not ASCII ones.
#include "support/locale_round_trip.h"

int main(int argc, char **argv) {
    return run_in_locale("ar_EG.UTF-8", argc, argv);
}
