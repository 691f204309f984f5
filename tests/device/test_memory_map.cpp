/*
 * Checks the logger's fixed memory map for sensors 1 to 5. Each sensor has a table entry with its
 * bit, area start sector, data type, block length and sectors per block, block-count ID and file
 * suffix. Tests look entries up by number and by name, work out the sector address of a block
 * within an area, and build the block-read handshake and the block-count request frame. They also
 * parse the block-count reply and derive each area's size in sectors and in blocks. Numbers
 * outside 1 to 5 yield null or zero throughout.
 */
#include "device/memory_map.h"
#include "proto/frames.h"
#include "support/test_main.h"

using namespace kalvor;

class TestMemoryMap : public QObject {
    Q_OBJECT
private slots:
    void sensor_table_data();
    void sensor_table();
    void areas_lie_back_to_back();
    void unknown_sensor_numbers();
    void block_addresses_data();
    void block_addresses();
    void block_count_data();
    void block_count();
    void area_capacity_data();
    void area_capacity();
};

void TestMemoryMap::sensor_table_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("bit");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<int>("data_type");
    QTest::addColumn<quint32>("block_length");
    QTest::addColumn<quint32>("spb");
    QTest::addColumn<int>("count_id");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("count_frame");
    QTest::addColumn<QString>("name");

    // Start 0x000A00 is sector 2560, and 16384 bytes over 32 sectors is 512 bytes per sector.
    QTest::newRow("acc") << 1 << 0x01 << 0x000A00u << 0x0101 << 16384u << 32u << 0x05
                         << "_Acc_Data_" << QByteArray::fromHex("0F059B40") << "acc";
    QTest::newRow("mag") << 2 << 0x02 << 0x6B4A00u << 0x0201 << 16384u << 32u << 0x06
                         << "_MAG_Data_" << QByteArray::fromHex("0F06F870") << "mag";
    // Pressure has no file suffix and no count frame, so it is the one row that is not
    // downloadable and skips the frame check.
    QTest::newRow("pressure") << 3 << 0x04 << 0xD68A00u << 0x0401 << 1536u << 3u << 0x07 << ""
                              << QByteArray() << "pressure";
    QTest::newRow("light") << 4 << 0x08 << 0xE15200u << 0x0801 << 1024u << 2u << 0x08
                           << "_Light_Data_" << QByteArray::fromHex("0F083691") << "light";
    QTest::newRow("temp") << 5 << 0x10 << 0xE88200u << 0x1001 << 1024u << 2u << 0x09
                          << "_Temp_Data_" << QByteArray::fromHex("0F091781") << "temp";
}

void TestMemoryMap::sensor_table() {
    QFETCH(int, number);
    QFETCH(int, bit);
    QFETCH(quint32, start);
    QFETCH(int, data_type);
    QFETCH(quint32, block_length);
    QFETCH(quint32, spb);
    QFETCH(int, count_id);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, count_frame);
    QFETCH(QString, name);

    const SensorInfo *info = sensor_info(number);
    QVERIFY(info != nullptr);
    QCOMPARE(info->number, number);
    QCOMPARE(int(info->bit), bit);
    QCOMPARE(info->area.start_sector, start);
    QCOMPARE(int(info->area.data_type), data_type);
    QCOMPARE(int(info->area.data_type >> 8), bit); // the data type's high byte is the bit
    QCOMPARE(info->area.block_length, block_length);
    QCOMPARE(info->area.sectors_per_block, spb);
    // Holds for every row because each block is a whole number of 512-byte sectors, for example
    // 1536 = 3 × 512.
    QCOMPARE(info->area.block_length, spb * kSectorSize);
    QCOMPARE(int(info->block_count_id), count_id);
    QCOMPARE(QString::fromLatin1(info->file_suffix), suffix);
    QCOMPARE(int(info->erase_mask), bit); // erasing one sensor names its bit
    QCOMPARE(downloadable(*info), !suffix.isEmpty());
    // Name lookup ignores case: "ACC" finds the same entry as "acc".
    QCOMPARE(sensor_by_name(name), info);
    QCOMPARE(sensor_by_name(name.toUpper()), info);
    if (!count_frame.isEmpty()) {
        // The block-count request as the logger expects it on the wire.
        QCOMPARE(command_frame(factory_parameter_payload(info->block_count_id)), count_frame);
    }
}

// For example, 0x6B4A00 − 0x000A00 = 7031296 − 2560 = 7028736 sectors for the accelerometer.
void TestMemoryMap::areas_lie_back_to_back() {
    // Each area ends where the next begins; the capacities the overview uses follow.
    QCOMPARE(sensor_info(2)->area.start_sector - sensor_info(1)->area.start_sector, 7028736u);
    QCOMPARE(sensor_info(3)->area.start_sector - sensor_info(2)->area.start_sector, 7028736u);
    QCOMPARE(sensor_info(5)->area.start_sector - sensor_info(4)->area.start_sector, 471040u);
}

void TestMemoryMap::unknown_sensor_numbers() {
    // 0 and 6 lie just outside the numbers 1 to 5, and -1 and 100 lie further out; a digit string
    // is not accepted as a name either.
    for (int n : {0, 6, -1, 100}) {
        QVERIFY2(sensor_info(n) == nullptr, qPrintable(QString::number(n)));
        QVERIFY(sensor_by_name(QString::number(n)) == nullptr);
    }
}

void TestMemoryMap::block_addresses_data() {
    QTest::addColumn<int>("sensor");
    QTest::addColumn<quint32>("block");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QByteArray>("handshake");

    // The address is start + (block − 1) × sectors per block: 2560 + 0 here, 2560 + 32 for block
    // 2.
    QTest::newRow("acc block 1") << 1 << 1u << 2560u << QByteArray::fromHex("6A000A00000101");
    QTest::newRow("acc block 2") << 1 << 2u << 2592u << QByteArray::fromHex("6A200A00000101");
    // The handshake bytes are 0x6A, the address as three little-endian bytes (0xE15202 → 02 52
    // E1), 0x00, then the data type as two little-endian bytes (0x0801 → 01 08).
    QTest::newRow("light block 2") << 4 << 2u << 14766594u << QByteArray::fromHex("6A0252E1000108");
    QTest::newRow("light block 3") << 4 << 3u << 14766592u + 4 << QByteArray();
    QTest::newRow("light block 4") << 4 << 4u << 14766592u + 6 << QByteArray();
    QTest::newRow("mag block 5") << 2 << 5u << 7031296u + 128 << QByteArray();
    QTest::newRow("temp block 1") << 5 << 1u << 15237632u << QByteArray::fromHex("6A0082E8000110");
    // Last block of the accelerometer area ends right where the magnetometer's begins.
    QTest::newRow("acc last block") << 1 << 219648u << 7031296u - 32 << QByteArray();
    // Below 1 never lies before the area.
    QTest::newRow("block 0 taken as 1") << 4 << 0u << 14766592u << QByteArray();
}

void TestMemoryMap::block_addresses() {
    QFETCH(int, sensor);
    QFETCH(quint32, block);
    QFETCH(quint32, address);
    QFETCH(QByteArray, handshake);

    const SensorArea &area = sensor_info(sensor)->area;
    QCOMPARE(block_address(area, block), address);
    if (!handshake.isEmpty()) {
        QCOMPARE(block_read_handshake(address, area.data_type), handshake);
    }
}

void TestMemoryMap::block_count_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("count");

    // The count is the four little-endian bytes after the four-byte header: 2C 01 00 00 = 300.
    QTest::newRow("300") << QByteArray::fromHex("0F0501042C0100001234") << true << 300u;
    QTest::newRow("0") << QByteArray::fromHex("0F050104000000000000") << true << 0u;
    // The final two bytes are not checked by any row: 1234, 0000 and FFFF are all accepted.
    QTest::newRow("all bytes") << QByteArray::fromHex("0F05010478563412FFFF") << true
                               << 0x12345678u;
    // Bytes beyond the tenth are ignored.
    QTest::newRow("longer reply") << QByteArray::fromHex("0F05010402000000AABBCC") << true << 2u;
    QTest::newRow("nothing") << QByteArray() << false << 0u;
    // Anything shorter than ten bytes fails and yields 0.
    QTest::newRow("count but no CRC") << QByteArray::fromHex("0F0501042C010000") << false << 0u;
    QTest::newRow("9 bytes") << QByteArray::fromHex("0F0501042C01000012") << false << 0u;
    QTest::newRow("cut count") << QByteArray::fromHex("0F0501042C") << false << 0u;
}

void TestMemoryMap::block_count() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(quint32, count);

    // Starts got_ok at the opposite of the expected value, so the comparison proves the function
    // actually wrote it.
    bool got_ok = !ok;
    QCOMPARE(block_count_from_reply(reply, &got_ok), count);
    QCOMPARE(got_ok, ok);
    // A null ok pointer is allowed and gives the same count.
    QCOMPARE(block_count_from_reply(reply, nullptr), count);
}

// Area sizes: from each start sector to the next one, the temperature area 471040 sectors;
// divided by the sectors of one block.
void TestMemoryMap::area_capacity_data() {
    QTest::addColumn<int>("sensor");
    QTest::addColumn<quint32>("sectors");
    QTest::addColumn<quint32>("blocks");
    QTest::newRow("accelerometer") << 1 << 7028736u << 219648u;
    QTest::newRow("magnetometer") << 2 << 7028736u << 219648u;
    // 706560 sectors / 3 per block = 235520 blocks; the accelerometer gives 7028736 / 32 = 219648.
    QTest::newRow("pressure") << 3 << 706560u << 235520u;
    QTest::newRow("light") << 4 << 471040u << 235520u;
    QTest::newRow("temperature") << 5 << 471040u << 235520u;
    // Unknown sensors report zero sectors and zero blocks rather than failing.
    QTest::newRow("sensor 0") << 0 << 0u << 0u;
    QTest::newRow("sensor 6") << 6 << 0u << 0u;
}

void TestMemoryMap::area_capacity() {
    QFETCH(int, sensor);
    QFETCH(quint32, sectors);
    QFETCH(quint32, blocks);
    QCOMPARE(area_sectors(sensor), sectors);
    QCOMPARE(area_block_capacity(sensor), blocks);
}

// Runs every private slot of TestMemoryMap.
KALVOR_PLAIN_TEST_MAIN(TestMemoryMap)
#include "test_memory_map.moc"
