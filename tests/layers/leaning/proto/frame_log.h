#pragma once
// A frame header that reaches up to the serial port: the layer check must refuse it.
#include "bytes/crc16.h"
#include "link/serial_link.h"
