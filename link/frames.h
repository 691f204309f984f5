#pragma once
// The frames live in proto/ now; this header stays until the last includes of the old path
// are switched over.
#include "proto/frames.h"
