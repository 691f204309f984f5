#pragma once
// A link header that reaches up into the operations: the layer check must refuse it.
#include "ops/readout.h"
#include "proto/frames.h"
