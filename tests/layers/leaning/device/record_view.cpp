// A device source that uses the emulator: not a product dependency.
#include "device/device_record.h"
#include "sim/logger_emulator.h"
