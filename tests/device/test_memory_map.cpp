#include "device/memory_map.h"
#include "link/frames.h"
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
    void messages_data();
    void messages();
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

    QTest::newRow("acc") << 1 << 0x01 << 0x000A00u << 0x0101 << 16384u << 32u << 0x05
                         << "_Acc_Data_" << QByteArray::fromHex("0F059B40");
    QTest::newRow("mag") << 2 << 0x02 << 0x6B4A00u << 0x0201 << 16384u << 32u << 0x06
                         << "_MAG_Data_" << QByteArray::fromHex("0F06F870");
    QTest::newRow("pressure") << 3 << 0x04 << 0xD68A00u << 0x0401 << 1536u << 3u << 0x07 << ""
                              << QByteArray();
    QTest::newRow("light") << 4 << 0x08 << 0xE15200u << 0x0801 << 1024u << 2u << 0x08
                           << "_Light_Data_" << QByteArray::fromHex("0F083691");
    QTest::newRow("temp") << 5 << 0x10 << 0xE88200u << 0x1001 << 1024u << 2u << 0x09
                          << "_Temp_Data_" << QByteArray::fromHex("0F091781");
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

    const SensorInfo *info = sensor_info(number);
    QVERIFY(info != nullptr);
    QCOMPARE(info->number, number);
    QCOMPARE(int(info->bit), bit);
    QCOMPARE(info->area.start_sector, start);
    QCOMPARE(int(info->area.data_type), data_type);
    QCOMPARE(int(info->area.data_type >> 8), bit); // the data type's high byte is the bit
    QCOMPARE(info->area.block_length, block_length);
    QCOMPARE(info->area.sectors_per_block, spb);
    QCOMPARE(info->area.block_length, spb * kSectorSize);
    QCOMPARE(int(info->block_count_id), count_id);
    QCOMPARE(QString::fromLatin1(info->file_suffix), suffix);
    if (!count_frame.isEmpty()) {
        // The block-count request as the logger expects it on the wire.
        QCOMPARE(command_frame(factory_parameter_payload(info->block_count_id)), count_frame);
    }
}

void TestMemoryMap::areas_lie_back_to_back() {
    // Each area ends where the next begins; the capacities the overview uses follow.
    QCOMPARE(sensor_info(2)->area.start_sector - sensor_info(1)->area.start_sector, 7028736u);
    QCOMPARE(sensor_info(3)->area.start_sector - sensor_info(2)->area.start_sector, 7028736u);
    QCOMPARE(sensor_info(5)->area.start_sector - sensor_info(4)->area.start_sector, 471040u);
}

void TestMemoryMap::unknown_sensor_numbers() {
    for (int n : {0, 6, -1, 100}) {
        QVERIFY2(sensor_info(n) == nullptr, qPrintable(QString::number(n)));
        QVERIFY(msg_start(n, 1).isEmpty());
        QVERIFY(msg_end_errors(n).isEmpty());
    }
    // The pressure sensor has an area but no download, hence no messages.
    QVERIFY(msg_count(3, 1).isEmpty());
}

void TestMemoryMap::block_addresses_data() {
    QTest::addColumn<int>("sensor");
    QTest::addColumn<quint32>("block");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QByteArray>("handshake");

    QTest::newRow("acc block 1") << 1 << 1u << 2560u << QByteArray::fromHex("6A000A00000101");
    QTest::newRow("acc block 2") << 1 << 2u << 2592u << QByteArray::fromHex("6A200A00000101");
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

void TestMemoryMap::messages_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    QTest::newRow("start acc") << msg_start(1, 1) << "Read Acc. data starting from block 01! \n";
    QTest::newRow("start mag 123")
        << msg_start(2, 123) << "Read Mag. data starting from block 123! \n";
    QTest::newRow("start light") << msg_start(4, 3) << "Read Light data starting from block 03! \n";
    QTest::newRow("start temp") << msg_start(5, 10) << "Read Temp. data starting from block 10! \n";

    QTest::newRow("fetch acc") << msg_fetching(1) << "Fetching number of Acc. data block saved \n";
    QTest::newRow("fetch mag") << msg_fetching(2) << "Fetching number of Mag. data block saved \n";
    QTest::newRow("fetch light") << msg_fetching(4)
                                 << "Fetching number of Light data block saved \n";
    QTest::newRow("fetch temp") << msg_fetching(5)
                                << "Fetching number of Temp. data block saved \n";

    QTest::newRow("count acc 0") << msg_count(1, 0) << "0 Acc. Data Block saved \n";
    QTest::newRow("count mag") << msg_count(2, 300) << "300 Mag. Data Block saved \n";
    QTest::newRow("count light") << msg_count(4, 7) << "7 Light Data Block saved \n";
    QTest::newRow("count temp max")
        << msg_count(5, 4294967295u) << "4294967295 Temp. Data Block saved \n";

    QTest::newRow("load acc") << msg_loading(1, 3, 12) << "Loading Acc block 3/12 \n";
    QTest::newRow("load mag") << msg_loading(2, 1, 1) << "Loading Mag block 1/1 \n";
    QTest::newRow("load light") << msg_loading(4, 10, 300) << "Loading Light block 10/300 \n";
    QTest::newRow("load temp") << msg_loading(5, 2, 3000000000u)
                               << "Loading Temp block 2/3000000000 \n";

    QTest::newRow("ok acc") << msg_end_ok(1) << "End Read Acc. Data without errors\n";
    QTest::newRow("ok mag") << msg_end_ok(2) << "End Read Mag. Data without errors\n";
    QTest::newRow("ok light") << msg_end_ok(4) << "End Read Light Data without errors\n";
    QTest::newRow("ok temp") << msg_end_ok(5) << "End Read Temp. Data without errors\n";

    const QString tail = QStringLiteral(" Data with ERRORS. NOT ALL LOG DATA HAS BEEN SAVED\n");
    QTest::newRow("err acc") << msg_end_errors(1) << "End Read Acc." + tail;
    QTest::newRow("err mag") << msg_end_errors(2) << "End Read Mag." + tail;
    QTest::newRow("err light") << msg_end_errors(4) << "End Read Ligth" + tail;
    QTest::newRow("err temp") << msg_end_errors(5) << "End Read Temp." + tail;

    QTest::newRow("crc") << msg_crc_error(3, 12) << "CRC ERROR of block 3/12!!\n";
    QTest::newRow("path") << msg_binary_path("/home/u/Documents/KalvorDrevis1_Acc_Data_1.bin")
                          << "Binary Path:\n/home/u/Documents/KalvorDrevis1_Acc_Data_1.bin\n";
    QTest::newRow("windows path") << msg_binary_path("C:\\Users\\u\\Documents\\x.bin")
                                  << "Binary Path:\nC:\\Users\\u\\Documents\\x.bin\n";
}

void TestMemoryMap::messages() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestMemoryMap::block_count_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("count");

    QTest::newRow("300") << QByteArray::fromHex("0F0501042C0100001234") << true << 300u;
    QTest::newRow("0") << QByteArray::fromHex("0F050104000000000000") << true << 0u;
    QTest::newRow("all bytes") << QByteArray::fromHex("0F05010478563412FFFF") << true
                               << 0x12345678u;
    QTest::newRow("longer reply") << QByteArray::fromHex("0F05010402000000AABBCC") << true << 2u;
    QTest::newRow("nothing") << QByteArray() << false << 0u;
    QTest::newRow("count but no CRC") << QByteArray::fromHex("0F0501042C010000") << false << 0u;
    QTest::newRow("9 bytes") << QByteArray::fromHex("0F0501042C01000012") << false << 0u;
    QTest::newRow("cut count") << QByteArray::fromHex("0F0501042C") << false << 0u;
}

void TestMemoryMap::block_count() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(quint32, count);

    bool got_ok = !ok;
    QCOMPARE(block_count_from_reply(reply, &got_ok), count);
    QCOMPARE(got_ok, ok);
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
    QTest::newRow("pressure") << 3 << 706560u << 235520u;
    QTest::newRow("light") << 4 << 471040u << 235520u;
    QTest::newRow("temperature") << 5 << 471040u << 235520u;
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

KALVOR_PLAIN_TEST_MAIN(TestMemoryMap)
#include "test_memory_map.moc"
