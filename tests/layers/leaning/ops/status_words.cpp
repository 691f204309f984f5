// An operation that reaches for the front ends' version header and for a header of no known
// place: the layer check must refuse both.
#include "kalvor_version.h"
#include "ops/readout.h"
#include "status_table.h"
#include <QString>
