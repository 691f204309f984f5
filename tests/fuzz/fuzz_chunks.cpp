// Feeds arbitrary bytes to the parameter-set decoder: the whole input as a parameter set
// (its last two bytes also as the set's CRC), and as a single chunk on its own.
#include "device/chunk_decoder.h"
#include "proto/diagnostics.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kalvor::set_diag_sink([](const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // No copy: the fuzzer's buffer is exactly `size` bytes long, so AddressSanitizer
    // catches any read past the bytes received (and Q_ASSERT in at() in a Debug build).
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));

    kalvor::DeviceRecord rec;
    kalvor::ChunkEffects effects;
    kalvor::chop_input(rec, input, effects);

    kalvor::DeviceRecord single;
    kalvor::ChunkEffects single_effects;
    kalvor::process_chunk(single, input, single_effects);

    if (size >= 2) {
        (void)kalvor::parameter_set_crc_ok(input.left(input.size() - 2), input.right(2));
    }
    (void)kalvor::parameter_set_crc_ok(input, input.left(2));
    return 0;
}
