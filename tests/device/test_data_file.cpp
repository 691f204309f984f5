/*
 * Exercises the sensor data file code: building and checking the 512-byte header, naming data and
 * information files, finding the Documents folder, creating files with a numbered fallback name,
 * continuing earlier files and reporting failures. Most tests work in a QTemporaryDir, fill it
 * with files, links, pipes or folders, then drive SensorDataFile through create or
 * open_for_append, append_block and close, and compare the bytes on disk with what they expect.
 * Calls that could block on a named pipe run through returns_without_waiting. Write failures are
 * forced with a lowered file-size limit, once in this process and once in a forked child where
 * SIGXFSZ can end the process.
 */
#include "device/data_file.h"
#include "device/file_size_signal.h"
#include "device/memory_map.h"
#include "support/file_fixtures.h"
#include "support/taken_name.h"
#include "support/test_main.h"
#include "support/unwritable_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kalvor;

namespace {

// A fixed UTC instant whose digits come back as 20240131235959 in the expected file names.
const QDateTime kExampleTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);

// Every byte of a block is the same character, so a file compared with its expected contents shows
// which append each block came from.
QByteArray block_of(char fill, int length) {
    return QByteArray(length, fill);
}

// The header of logger 1234's light file, written out byte by byte.
QByteArray light_header_1234() {
    // 14 text bytes, then the id 1234 (0x04D2) least significant byte first and sensor bit 0x08,
    // then 493 bytes of 0xFF: 14 + 5 + 493 = 512 bytes.
    return QByteArray("KALVOR LOGGER ") + QByteArray::fromHex("D204000008") +
           QByteArray(493, char(0xFF));
}

// NewOnly makes the open fail if anything already has the path, so setup never overwrites; true
// only when every byte was written.
bool write_new(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(bytes) == bytes.size();
}

// Runs `call` and tells whether it came back within a minute. A call that waits on a named
// pipe longer is released by writing to the pipe, so the test ends either way.
bool returns_without_waiting(const std::function<void()> &call, const QString &fifo) {
    // The call runs on a thread of its own, so a call stuck opening a pipe cannot hold up the test
    // thread.
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    // Ready within 60 seconds counts as returning without waiting; past that the call is taken to
    // be blocked.
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) {
        // O_NONBLOCK makes this open fail at once when nothing has the pipe open for reading,
        // rather than waiting; it succeeds only when the blocked call holds the read end.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            // 600 bytes are more than the 512 header bytes.
            const QByteArray junk(600, 'j');
            [[maybe_unused]] const ssize_t n = ::write(fd, junk.constData(), junk.size());
            ::close(fd);
        }
    }
    // Joining is needed on both paths: destroying a std::thread that can still be joined calls
    // std::terminate.
    runner.join();
    return returned;
}

} // namespace

// Registering the enums lets them be columns in QTest data tables and be compared with QCOMPARE.
Q_DECLARE_METATYPE(kalvor::SensorDataFile::Fault)
Q_DECLARE_METATYPE(kalvor::HeaderCheck)

class TestDataFile : public QObject {
    Q_OBJECT
private slots:
    // Each name ending in _data fills the rows that QTest feeds, one at a time, into the slot of
    // the same name without the suffix.
    void header_data();
    void header();
    void file_names_data();
    void file_names();
    void documents_in_home();
    void no_home_folder_data();
    void no_home_folder();
    void create_in_missing_documents();
    void numbered_paths_data();
    void numbered_paths();
    void create_beside_a_taken_name_data();
    void create_beside_a_taken_name();
    void two_files_in_the_same_second();
    void no_free_name_left();
    void header_check_data();
    void header_check();
    void header_of_files_data();
    void header_of_files();
    void append_to_an_earlier_file();
    void append_refused_data();
    void append_refused();
    void create_failures_data();
    void create_failures();
    void refused_writes_data();
    void refused_writes();
    void file_size_limit_in_a_process_of_its_own_data();
    void file_size_limit_in_a_process_of_its_own();
    void append_without_file();
};

void TestDataFile::header_data() {
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bit");
    QTest::addColumn<QByteArray>("start"); // bytes 0..18

    // The 14 fixed bytes at the start of every header; each row adds the 4-byte id and 1-byte
    // sensor bit.
    const QByteArray text = QByteArray::fromHex("4B414C564F52204C4F4747455220");
    // 1234 is 0x000004D2, written least significant byte first as D2 04 00 00, then the sensor bit
    // 01.
    QTest::newRow("1234 acc") << 1234u << 0x01 << text + QByteArray::fromHex("D204000001");
    QTest::newRow("1234 light") << 1234u << 0x08 << text + QByteArray::fromHex("D204000008");
    // 0x12345678 comes out as 78 56 34 12, showing the byte order of the id.
    QTest::newRow("mag") << 0x12345678u << 0x02 << text + QByteArray::fromHex("7856341202");
    QTest::newRow("temp, id 0") << 0u << 0x10 << text + QByteArray::fromHex("0000000010");
    QTest::newRow("largest id") << 4294967295u << 0x10 << text + QByteArray::fromHex("FFFFFFFF10");
}

void TestDataFile::header() {
    QFETCH(quint32, id);
    QFETCH(int, bit);
    QFETCH(QByteArray, start);

    // The sensor bit is passed as one byte; the header is always 512 bytes: 19 checked bytes then
    // 493 of 0xFF.
    const QByteArray h = data_file_header(id, static_cast<quint8>(bit));
    QCOMPARE(h.size(), 512);
    QCOMPARE(h.left(19), start);
    QCOMPARE(h.mid(19), QByteArray(493, char(0xFF)));
}

void TestDataFile::file_names_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // Sensor number 1 gives Acc, 2 MAG, 4 Light and 5 Temp; the time is written as yyyyMMddhhmmss.
    QTest::newRow("acc example") << data_file_name("1234", 1, kExampleTime)
                                 << "KalvorDrevis1234_Acc_Data_20240131235959.bin";
    QTest::newRow("mag") << data_file_name("1234", 2, kExampleTime)
                         << "KalvorDrevis1234_MAG_Data_20240131235959.bin";
    QTest::newRow("light") << data_file_name("7", 4, kExampleTime)
                           << "KalvorDrevis7_Light_Data_20240131235959.bin";
    // The largest id is written out in full and the hour of midnight is zero-padded to 00.
    QTest::newRow("temp, midnight")
        << data_file_name("4294967295", 5, QDateTime(QDate(2030, 12, 1), QTime(0, 0, 5), Qt::UTC))
        << "KalvorDrevis4294967295_Temp_Data_20301201000005.bin";
    // An instant given in another zone is named by its UTC time.
    QTest::newRow("offset time converted to UTC")
        << data_file_name("1234", 1,
                          QDateTime(QDate(2024, 2, 1), QTime(1, 59, 59), Qt::OffsetFromUTC, 7200))
        << "KalvorDrevis1234_Acc_Data_20240131235959.bin";
    // Information files have their own pattern: Info_Drevis, the id, the time, and .txt.
    QTest::newRow("info example") << info_file_name("1234", kExampleTime)
                                  << "Info_Drevis1234_20240131235959.txt";
    QTest::newRow("info afternoon")
        << info_file_name("99", QDateTime(QDate(2024, 7, 4), QTime(15, 4, 3), Qt::UTC))
        << "Info_Drevis99_20240704150403.txt";
}

void TestDataFile::file_names() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestDataFile::documents_in_home() {
    // The Documents folder is expected directly under HOME, read here straight from the
    // environment.
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    QCOMPARE(QDir(documents_folder()).absolutePath(), QDir(home + "/Documents").absolutePath());
    // documents_path joins a name onto the folder with a single slash.
    QCOMPARE(documents_path("a.bin"), documents_folder() + "/a.bin");
}

void TestDataFile::no_home_folder_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("home");
    QTest::newRow("HOME unset") << false << QByteArray();
    QTest::newRow("HOME empty") << true << QByteArray();
    QTest::newRow("HOME is the root folder") << true << QByteArray("/");
}

// With no home folder there is no Documents folder, rather than one at the root.
void TestDataFile::no_home_folder() {
    QFETCH(bool, set);
    QFETCH(QByteArray, home);
    // HOME is restored before any QCOMPARE, because a failed comparison returns from the slot and
    // would leave HOME changed for every later test.
    const QByteArray kept = qgetenv("HOME");
    if (set) {
        qputenv("HOME", home);
    } else {
        qunsetenv("HOME");
    }
    // All three lookups are made while HOME is changed; an empty path here means no folder, not
    // the current one.
    const DocumentsFolder found = find_documents_folder();
    const QString folder = documents_folder();
    const QString path = documents_path("a.bin");
    qputenv("HOME", kept);

    QCOMPARE(found.outcome, DocumentsFolder::Outcome::NoHomeFolder);
    QVERIFY(!found.found());
    QCOMPARE(found.path, QString());
    QCOMPARE(folder, QString());
    QCOMPARE(path, QString());
    // And with the home folder back, it is found again.
    QVERIFY(find_documents_folder().found());
    // Once HOME is back, the folder found is exactly HOME plus /Documents.
    QCOMPARE(find_documents_folder().path, QString::fromLocal8Bit(kept) + "/Documents");
}

void TestDataFile::create_in_missing_documents() {
    // This acts on the real Documents folder of the user running the tests: it is removed so that
    // create must make the folder itself.
    QDir(documents_folder()).removeRecursively();
    QVERIFY(!QDir(documents_folder()).exists());

    const QString path = documents_path(data_file_name("1234", 4, kExampleTime));
    const QByteArray header = data_file_header(1234, 0x08);
    SensorDataFile file;
    // The failure reason is printed if create fails, so a refused folder or file shows why.
    QVERIFY2(file.create(path, header), qPrintable(file.fault_reason()));
    QVERIFY(file.is_open());
    QCOMPARE(file.native_path(), QDir::toNativeSeparators(path));
    QVERIFY(!file.took_free_name());
    QCOMPARE(file.fault(), SensorDataFile::Fault::None);
    // No blocks have been counted yet; only the header is written.
    QCOMPARE(file.blocks_written(), 0);
    // The header is on disk before any block arrives.
    QCOMPARE(read_file(path), header);

    QVERIFY2(file.append_block(block_of('a', 1024)), qPrintable(file.fault_reason()));
    QVERIFY2(file.append_block(block_of('b', 1024)), qPrintable(file.fault_reason()));
    QCOMPARE(file.blocks_written(), 2);
    // Checked before close: each append reaches the file at once rather than waiting for close.
    QCOMPARE(read_file(path).size(), 512 + 2 * 1024); // every block on disk as soon as appended
    file.close();
    QVERIFY(!file.is_open());
    QCOMPARE(read_file(path), header + block_of('a', 1024) + block_of('b', 1024));
}

void TestDataFile::numbered_paths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("numbered");

    // numbered_path puts -n before the last dot of the file name, here 20261217061018-2.bin.
    QTest::newRow("data file")
        << "/home/a/Documents/KalvorDrevis1234_Acc_Data_20261217061018.bin" << 2
        << "/home/a/Documents/KalvorDrevis1234_Acc_Data_20261217061018-2.bin";
    QTest::newRow("information file") << "D:/x/Info_Drevis1234_20261217061018.txt" << 3
                                      << "D:/x/Info_Drevis1234_20261217061018-3.txt";
    // 1000 is the last number create tries, as no_free_name_left shows.
    QTest::newRow("last of the names") << "f.bin" << 1000 << "f-1000.bin";
    // Only the last dot counts, so x.tar.gz becomes x.tar-2.gz.
    QTest::newRow("only the last dot") << "a/x.tar.gz" << 2 << "a/x.tar-2.gz";
    // Dots in folder names are ignored; a name with no dot gets -n at its end.
    QTest::newRow("dot in a folder's name") << "a.b/name" << 2 << "a.b/name-2";
    // A leading dot does not start an extension, so .bin becomes .bin-2.
    QTest::newRow("name that starts with its dot") << "a/.bin" << 2 << "a/.bin-2";
}

void TestDataFile::numbered_paths() {
    QFETCH(QString, path);
    QFETCH(int, n);
    QFETCH(QString, numbered);
    QCOMPARE(numbered_path(path, n), numbered);
}

void TestDataFile::create_beside_a_taken_name_data() {
    QTest::addColumn<QString>("kind");
    // One row for each way the support code can occupy a name.
    for (const QString &kind : taken_name_kinds()) {
        QTest::newRow(qPrintable(kind)) << kind;
    }
}

// Whatever has the name already, it is left alone and the file gets the first free
// numbered name, with the header and the blocks exactly as they would have been.
void TestDataFile::create_beside_a_taken_name() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString requested = dir.filePath("KalvorDrevis1234_Acc_Data_20261217061018.bin");
    const QString numbered = dir.filePath("KalvorDrevis1234_Acc_Data_20261217061018-2.bin");
    // Something of this kind now holds the requested name, so create must move on to -2.
    QVERIFY(take_name(requested, kind));

    const QByteArray header = data_file_header(1234, 0x01);
    SensorDataFile file;
    QVERIFY2(file.create(requested, header), qPrintable(file.fault_reason()));
    QCOMPARE(file.path(), numbered);
    // The file remembers both the name asked for and the numbered name it took.
    QCOMPARE(file.requested_path(), requested);
    QVERIFY(file.took_free_name());
    QCOMPARE(file.native_path(), QDir::toNativeSeparators(numbered));
    QVERIFY2(file.append_block(block_of('a', 16384)), qPrintable(file.fault_reason()));
    QVERIFY2(file.append_block(block_of('b', 16384)), qPrintable(file.fault_reason()));
    file.close();

    QCOMPARE(read_file(numbered), header + block_of('a', 16384) + block_of('b', 16384));
    // An empty result means the thing that held the name was not changed.
    QCOMPARE(taken_name_changes(requested, kind), QString());
}

// Two downloads of one sensor of one logger that start in the same second: each its own
// file, each holding exactly its own blocks.
void TestDataFile::two_files_in_the_same_second() {
    QTemporaryDir dir;
    const QString requested = dir.filePath("KalvorDrevis1234_Light_Data_20261217061018.bin");
    const QByteArray header = light_header_1234();
    SensorDataFile first;
    SensorDataFile second;
    SensorDataFile third;
    // Each create holds its name on disk at once, so the second and third see the names already
    // taken and go on to -2 and -3.
    QVERIFY2(first.create(requested, header), qPrintable(first.fault_reason()));
    QVERIFY2(second.create(requested, header), qPrintable(second.fault_reason()));
    QVERIFY2(third.create(requested, header), qPrintable(third.fault_reason()));
    QCOMPARE(first.path(), requested);
    QVERIFY(!first.took_free_name());
    QCOMPARE(second.path(), dir.filePath("KalvorDrevis1234_Light_Data_20261217061018-2.bin"));
    QCOMPARE(third.path(), dir.filePath("KalvorDrevis1234_Light_Data_20261217061018-3.bin"));
    // Blocks 3, 4, 5 and 4, 5 arrive interleaved.
    QVERIFY(first.append_block(block_of('3', 1024)));
    // Appends to the two files alternate; each must receive only its own blocks.
    QVERIFY(second.append_block(block_of('4', 1024)));
    QVERIFY(first.append_block(block_of('4', 1024)));
    QVERIFY(second.append_block(block_of('5', 1024)));
    QVERIFY(first.append_block(block_of('5', 1024)));
    first.close();
    second.close();
    third.close();

    QCOMPARE(read_file(first.path()),
             header + block_of('3', 1024) + block_of('4', 1024) + block_of('5', 1024));
    QCOMPARE(read_file(second.path()), header + block_of('4', 1024) + block_of('5', 1024));
    // The third file had no blocks appended and keeps its header alone.
    QCOMPARE(read_file(third.path()), header);
}

void TestDataFile::no_free_name_left() {
    QTemporaryDir dir;
    const QString requested = dir.filePath("KalvorDrevis7_Temp_Data_20261217061018.bin");
    // The requested name plus -2 to -1000 make 1 + 999 = 1000 taken names.
    QVERIFY(write_new(requested, "taken"));
    for (int n = 2; n <= 1000; ++n) {
        QVERIFY(
            write_new(dir.filePath(QString("KalvorDrevis7_Temp_Data_20261217061018-%1.bin").arg(n)),
                      "taken"));
    }
    SensorDataFile file;
    // With every name up to -1000 taken, create fails rather than trying -1001.
    QVERIFY(!file.create(requested, data_file_header(7, 0x10)));
    QCOMPARE(file.fault(), SensorDataFile::Fault::NoFreeName);
    QVERIFY(!file.is_open());
    // The name asked for: the numbered names up to -1000 follow from it.
    QCOMPARE(file.failure().path, requested);
    // Still 1000 files: the failed create made nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1000); // nothing made
    QCOMPARE(read_file(requested), QByteArray("taken"));
}

void TestDataFile::header_check_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<HeaderCheck>("outcome");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<qint64>("blocks");
    QTest::addColumn<qint64>("part");

    const QByteArray text("KALVOR LOGGER ");
    const QByteArray fill(493, char(0xFF));
    // Builds a 512-byte header from the 5 hex bytes of id and sensor bit, as in light_header_1234.
    const auto head = [&](const char *id_and_bit) {
        return text + QByteArray::fromHex(id_and_bit) + fill;
    };
    QByteArray fill_broken = head("D204000008");
    // Byte 511 is the last fill byte; a single wrong value there makes the fill bad.
    fill_broken[511] = char(0xFE);
    QByteArray fill_broken_early = head("D204000008");
    // Byte 19 is the first fill byte, straight after the id and sensor bit.
    fill_broken_early[19] = char(0x00);

    // 512 + 3072 bytes leave 3072 data bytes, 3 light blocks of 1024 with nothing over; sensor bit
    // 0x08 is sensor number 4.
    QTest::newRow("light, 3 blocks")
        << head("D204000008") << qint64(512 + 3 * 1024) << HeaderCheck::Good << 1234u << 0x08 << 4
        << qint64(3) << qint64(0);
    QTest::newRow("acc, header alone") << head("7856341201") << qint64(512) << HeaderCheck::Good
                                       << 0x12345678u << 0x01 << 1 << qint64(0) << qint64(0);
    QTest::newRow("mag, 2 blocks")
        << head("0000000002") << qint64(512 + 2 * 16384) << HeaderCheck::Good << 0u << 0x02 << 2
        << qint64(2) << qint64(0);
    QTest::newRow("temp, largest id")
        << head("FFFFFFFF10") << qint64(512 + 1024) << HeaderCheck::Good << 4294967295u << 0x10 << 5
        << qint64(1) << qint64(0);
    // 2 x 1024 + 1000 data bytes: 2 whole blocks and 1000 bytes of a third.
    QTest::newRow("light, part of a block")
        << head("D204000008") << qint64(512 + 2 * 1024 + 1000) << HeaderCheck::PartBlock << 1234u
        << 0x08 << 4 << qint64(2) << qint64(1000);
    // 1024 data bytes are no whole acc block, so acc blocks are longer than light ones.
    QTest::newRow("acc, light-sized block")
        << head("D204000001") << qint64(512 + 1024) << HeaderCheck::PartBlock << 1234u << 0x01 << 1
        << qint64(0) << qint64(1024);
    // One byte short of a header is TooShort, as is an empty file; nothing else is read.
    QTest::newRow("511 bytes") << head("D204000008").left(511) << qint64(511)
                               << HeaderCheck::TooShort << 0u << 0 << 0 << qint64(0) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0) << HeaderCheck::TooShort << 0u << 0 << 0
                           << qint64(0) << qint64(0);
    // The text must match exactly, case and trailing space included, or the file is NotDataFile.
    QTest::newRow("no space after LOGGER")
        << QByteArray("KALVOR LOGGER_") + QByteArray::fromHex("D204000008") + fill << qint64(512)
        << HeaderCheck::NotDataFile << 0u << 0 << 0 << qint64(0) << qint64(0);
    QTest::newRow("lower case") << QByteArray("kalvor logger ") +
                                       QByteArray::fromHex("D204000008") + fill
                                << qint64(512) << HeaderCheck::NotDataFile << 0u << 0 << 0
                                << qint64(0) << qint64(0);
    QTest::newRow("last fill byte FE") << fill_broken << qint64(512) << HeaderCheck::BadFill
                                       << 1234u << 0x08 << 0 << qint64(0) << qint64(0);
    QTest::newRow("first fill byte 00") << fill_broken_early << qint64(512) << HeaderCheck::BadFill
                                        << 1234u << 0x08 << 0 << qint64(0) << qint64(0);
    // A bit that is not one sensor, 0x04, two bits together or 0x20, is UnknownSensor even though
    // id and bit are still read.
    QTest::newRow("pressure bit") << head("D204000004") << qint64(512 + 1536)
                                  << HeaderCheck::UnknownSensor << 1234u << 0x04 << 0 << qint64(0)
                                  << qint64(0);
    QTest::newRow("two bits") << head("D204000003") << qint64(512) << HeaderCheck::UnknownSensor
                              << 1234u << 0x03 << 0 << qint64(0) << qint64(0);
    QTest::newRow("bit 0x20") << head("D204000020") << qint64(512) << HeaderCheck::UnknownSensor
                              << 1234u << 0x20 << 0 << qint64(0) << qint64(0);
}

void TestDataFile::header_check() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(HeaderCheck, outcome);
    QFETCH(quint32, id);
    QFETCH(int, bit);
    QFETCH(int, sensor);
    QFETCH(qint64, blocks);
    QFETCH(qint64, part);

    const DataFileHeader h = check_data_file_header(head, size);
    QCOMPARE(h.outcome, outcome);
    QCOMPARE(h.good(), outcome == HeaderCheck::Good);
    QCOMPARE(h.file_size, size);
    QCOMPARE(h.device_id, id);
    QCOMPARE(int(h.sensor_bit), bit);
    // sensor is null unless the bit named a known sensor; 0 stands for null in the table.
    QCOMPARE(h.sensor ? h.sensor->number : 0, sensor);
    QCOMPARE(h.blocks, blocks);
    QCOMPARE(h.part_block, part);
    // data_bytes is checked only where a sensor was recognised: the file size less the 512-byte
    // header.
    if (sensor != 0) {
        QCOMPARE(h.data_bytes, size - 512);
    }
}

void TestDataFile::header_of_files_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<HeaderCheck>("outcome");
    QTest::newRow("data file") << "file" << HeaderCheck::Good;
    QTest::newRow("link to a data file") << "link" << HeaderCheck::Link;
    QTest::newRow("named pipe") << "pipe" << HeaderCheck::NotRegular;
    QTest::newRow("folder") << "folder" << HeaderCheck::NotRegular;
    QTest::newRow("nothing") << "missing" << HeaderCheck::Missing;
    QTest::newRow("cut header") << "short" << HeaderCheck::TooShort;
}

// The header reader opens what it is given without following a link and without waiting
// on a pipe that no one writes to.
void TestDataFile::header_of_files() {
    QFETCH(QString, kind);
    QFETCH(HeaderCheck, outcome);
    QTemporaryDir dir;
    const QString good = dir.filePath("KalvorDrevis1234_Light_Data_20261217061018.bin");
    // The good file holds the light header and two 1024-byte blocks.
    QVERIFY(write_new(good, light_header_1234() + block_of('a', 1024) + block_of('b', 1024)));
    const QString path = dir.filePath("given.bin");
    if (kind == "file") {
        QVERIFY(write_new(path, read_file(good)));
    } else if (kind == "link") {
        // The link points at the good file, yet the outcome must be Link, not Good.
        QVERIFY(QFile::link(good, path));
    } else if (kind == "pipe") {
        // Opening a pipe with no writer for reading blocks in a plain open, which is what
        // returns_without_waiting guards against.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "short") {
        QVERIFY(write_new(path, light_header_1234().left(300)));
    }

    DataFileHeader h;
    // The path is given so that a call stuck on the pipe can be released.
    QVERIFY(returns_without_waiting([&] { h = read_data_file_header(path); }, path));
    QCOMPARE(h.outcome, outcome);
    if (outcome == HeaderCheck::Good) {
        QCOMPARE(h.device_id, 1234u);
        QCOMPARE(int(h.sensor_bit), 0x08);
        QCOMPARE(h.blocks, qint64(2));
        QCOMPARE(h.file_size, qint64(512 + 2 * 1024));
    }
    if (outcome == HeaderCheck::Missing) {
        // For a missing file the header carries a reason text.
        QVERIFY(!h.reason.isEmpty());
    }
}

// A download that ended early is continued in its own file: the new blocks go behind the
// whole blocks already there.
void TestDataFile::append_to_an_earlier_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath("KalvorDrevis1234_Light_Data_20261217061018.bin");
    const QByteArray earlier = light_header_1234() + block_of('1', 1024) + block_of('2', 1024);
    QVERIFY(write_new(path, earlier));

    SensorDataFile file;
    // 1024 is the light block length, used to count the blocks already in the file.
    QVERIFY2(file.open_for_append(path, data_file_header(1234, 0x08), 1024),
             qPrintable(file.fault_reason()));
    QCOMPARE(file.fault(), SensorDataFile::Fault::None);
    QVERIFY(file.header().good());
    QCOMPARE(file.blocks_written(), 2);
    // bytes_written includes the header and the two blocks already there: 512 + 2048.
    QCOMPARE(file.bytes_written(), qint64(512 + 2 * 1024));
    QVERIFY(!file.took_free_name());
    // The third block goes straight after the second, so the file keeps its earlier bytes
    // unchanged.
    QVERIFY2(file.append_block(block_of('3', 1024)), qPrintable(file.fault_reason()));
    file.close();
    QCOMPARE(read_file(path), earlier + block_of('3', 1024));
}

void TestDataFile::append_refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<SensorDataFile::Fault>("fault");
    QTest::addColumn<QString>("reason"); // the system's
    QTest::addColumn<qint64>("data_bytes");

    using F = SensorDataFile::Fault;
    const qint64 none = 0;
    QTest::newRow("named pipe") << "pipe" << F::NotRegular << "" << none;
    QTest::newRow("link to a data file") << "link" << F::Link << "" << none;
    QTest::newRow("dangling link") << "dangling" << F::Link << "" << none;
    QTest::newRow("folder") << "folder" << F::NotRegular << "" << none;
    // Only the missing file carries a system reason; every other refusal comes from the header
    // check with no system text.
    QTest::newRow("nothing") << "missing" << F::Missing << "No such file or directory" << none;
    QTest::newRow("another logger") << "other logger" << F::OtherHeader << "" << none;
    QTest::newRow("another sensor") << "other sensor" << F::OtherHeader << "" << none;
    QTest::newRow("not a data file") << "text" << F::OtherHeader << "" << none;
    // One block of 1024 and 976 bytes of the next after the 512-byte header.
    QTest::newRow("part of a block") << "part" << F::PartBlock << "" << qint64(2000);
}

// What cannot be continued is refused at once, and is left as it was.
void TestDataFile::append_refused() {
    QFETCH(QString, kind);
    QFETCH(SensorDataFile::Fault, fault);
    QFETCH(QString, reason);
    QFETCH(qint64, data_bytes);
    QTemporaryDir dir;
    const QString good = dir.filePath("KalvorDrevis1234_Light_Data_20261217061018.bin");
    const QByteArray good_bytes = light_header_1234() + block_of('1', 1024);
    QVERIFY(write_new(good, good_bytes));
    const QString path = dir.filePath("given.bin");
    QByteArray contents;
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "link") {
        QVERIFY(QFile::link(good, path));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath("nowhere.bin"), path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "other logger") {
        // A good header of another logger, and a good header of this logger's other sensor, are
        // both OtherHeader.
        contents = data_file_header(1235, 0x08) + block_of('1', 1024);
    } else if (kind == "other sensor") {
        contents = data_file_header(1234, 0x10) + block_of('1', 1024);
    } else if (kind == "text") {
        // 2048 bytes of text are long enough to hold a header but are not one.
        contents = QByteArray(2048, 't');
    } else if (kind == "part") {
        // 512 + 1024 + 976 bytes: 2000 data bytes, one whole block and 976 of the next.
        contents = light_header_1234() + block_of('1', 1024) + block_of('2', 976);
    }
    if (!contents.isEmpty()) {
        QVERIFY(write_new(path, contents));
    }

    SensorDataFile file;
    // Starts true, so the later check shows the call ran and returned false.
    bool opened = true;
    QVERIFY(returns_without_waiting(
        [&] { opened = file.open_for_append(path, light_header_1234(), 1024); }, path));
    QVERIFY(!opened);
    QVERIFY(!file.is_open());
    QCOMPARE(file.fault(), fault);
    QCOMPARE(file.failure().fault, fault);
    QCOMPARE(file.failure().path, path);
    QCOMPARE(file.failure().reason, reason);
    QCOMPARE(file.failure().data_bytes, data_bytes);
    // The block length is reported only when the data bytes were measured, in the PartBlock row.
    QCOMPARE(file.failure().block_length, data_bytes == 0 ? qint64(0) : qint64(1024));
    // After a refused open the file is not open, and an append fails with NotOpen.
    QVERIFY(!file.append_block(block_of('x', 1024)));
    QCOMPARE(file.fault(), SensorDataFile::Fault::NotOpen);

    // Nothing was written anywhere.
    QCOMPARE(read_file(good), good_bytes);
    if (!contents.isEmpty()) {
        QCOMPARE(read_file(path), contents);
    }
    if (kind == "dangling") {
        // The dangling link's target is not created, so open_for_append did not follow the link.
        QVERIFY(!QFileInfo::exists(dir.filePath("nowhere.bin")));
    }
}

void TestDataFile::create_failures_data() {
    // The support code adds one row per way of making a path that cannot be written, in the column
    // kind.
    add_unwritable_rows();
}

void TestDataFile::create_failures() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    bool skip = false;
    bool failed = false;
    // unwritable_path sets skip when permissions would not stop the write and failed when setup
    // went wrong.
    const QString path = unwritable_path(
        dir, kind, QStringLiteral("KalvorDrevis1_Acc_Data_20240131235959.bin"), &skip, &failed);
    QVERIFY(!failed);
    if (skip) {
        // Root ignores file permissions, so these rows could not fail.
        QSKIP("running as root: permissions do not stop writes");
    }

    SensorDataFile file;
    QVERIFY(!file.create(path, data_file_header(1, 0x01)));
    QVERIFY(!file.is_open());
    const DataFileFailure &f = file.failure();
    QCOMPARE(f.path, path);
    if (kind == "file-as-folder") {
        // A file where the folder should be: named, with no system reason to give.
        QCOMPARE(f.fault, DataFileFault::FolderFailed);
        QVERIFY(f.folder_is_file);
        // The failure names the folder that is really a file, as an absolute path.
        QCOMPARE(f.folder, QFileInfo(path).absolutePath());
        QVERIFY(f.reason.isEmpty());
    } else {
        QCOMPARE(f.fault, DataFileFault::CreateFailed);
        QVERIFY(!f.folder_is_file);
        QVERIFY2(!f.reason.isEmpty(), "the system's reason");
    }
    // A failed create leaves no open file to append to.
    QVERIFY(!file.append_block(block_of('a', 1024)));
}

void TestDataFile::refused_writes_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("good_blocks");
    QTest::addColumn<bool>("header_fits");

    // 512 + 2048 + 100 = 2660: the header and 2 blocks fit, and the third is cut 100 bytes in, so
    // the append with i = 2 fails.
    QTest::newRow("limit in the third block") << qint64(512 + 2 * 1024 + 100) << 2 << true;
    // Exactly 512 + 3072: three blocks fit whole and the fourth, i = 3, fails.
    QTest::newRow("limit at a block boundary") << qint64(512 + 3 * 1024) << 3 << true;
    // 513 bytes: the header fits and the first block fails after one byte.
    QTest::newRow("limit inside the first block") << qint64(513) << 0 << true;
    // 200 bytes: the header itself cannot be written, so create fails.
    QTest::newRow("limit inside the header") << qint64(200) << 0 << false;
}

void TestDataFile::refused_writes() {
    QFETCH(qint64, limit);
    QFETCH(int, good_blocks);
    QFETCH(bool, header_fits);

    QTemporaryDir dir;
    const QString path = dir.filePath("KalvorDrevis1234_Light_Data_20240131235959.bin");
    const QByteArray header = data_file_header(1234, 0x08);
    SensorDataFile file;
    int failed_at = -1;
    {
        // The limit is lowered in this process while the file is created and filled.
        FileSizeLimit guard(static_cast<rlim_t>(limit));
        QVERIFY(guard.ok());
        if (!file.create(path, header)) {
            QVERIFY(!header_fits);
            QCOMPARE(file.fault(), DataFileFault::HeaderFailed);
            QCOMPARE(file.failure().path, path);
            // The system's text for a write beyond the file-size limit.
            QCOMPARE(file.failure().reason, QStringLiteral("File too large"));
            // A header cut at the limit is removed, not left on disk.
            QVERIFY(!QFile::exists(path)); // no file with a cut header is left behind
            return;
        }
        QVERIFY(header_fits);
        // Five attempts are more than any limit here lets through, so every row that gets past
        // create meets a failed append.
        for (int i = 0; i < 5; ++i) {
            if (!file.append_block(block_of(char('a' + i), 1024))) {
                failed_at = i;
                break;
            }
        }
        file.close();
    }
    // The refused write is seen on the block that failed, not later.
    QCOMPARE(failed_at, good_blocks);
    QCOMPARE(file.blocks_written(), good_blocks);
    QCOMPARE(file.fault(), DataFileFault::WriteFailed);
    QCOMPARE(file.failure().path, path);
    QCOMPARE(file.failure().reason, QStringLiteral("File too large"));
    QCOMPARE(file.failure().blocks_kept, good_blocks);
    // The bytes of the failed block that did reach the file have been removed.
    QVERIFY(!file.failure().part_block_left);

    // Only whole blocks remain: the part of the failed block that got through is cut off.
    QByteArray expected = header;
    for (int i = 0; i < good_blocks; ++i) {
        expected += block_of(char('a' + i), 1024);
    }
    QCOMPARE(read_file(path), expected);
}

// A process started afresh under a file-size limit, as the tool runs under
// `prlimit --fsize=...`: with the tool's own setting the refused write is reported and
// the file keeps its whole blocks; without it the same write ends the process with
// SIGXFSZ and leaves part of a block behind. Nothing else ignores the signal there.
void TestDataFile::file_size_limit_in_a_process_of_its_own_data() {
    QTest::addColumn<bool>("tool_setting");
    QTest::newRow("with the tool's setting") << true;
    QTest::newRow("without it") << false;
}

void TestDataFile::file_size_limit_in_a_process_of_its_own() {
    QFETCH(bool, tool_setting);
    QTemporaryDir dir;
    const QString path = dir.filePath("KalvorDrevis1234_Light_Data_20240131235959.bin");
    const QByteArray header = data_file_header(1234, 0x08);
    // 2660 bytes: the header, blocks a and b, and 100 bytes of block c.
    const qint64 limit = 512 + 2 * 1024 + 100;

    // The test runs in a forked child, since the default SIGXFSZ action ends the whole process.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A new process starts with the default action for SIGXFSZ: ending the process.
        std::signal(SIGXFSZ, SIG_DFL);
        // Exit code 90 means the tool's setting could not be applied.
        if (tool_setting && !kalvor::ignore_file_size_signal()) {
            ::_exit(90);
        }
        // Only the soft limit is lowered, which needs no privileges.
        rlimit lowered{};
        getrlimit(RLIMIT_FSIZE, &lowered);
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
            ::_exit(91);
        }
        SensorDataFile file;
        if (!file.create(path, header)) {
            ::_exit(92);
        }
        for (int i = 0; i < 5; ++i) {
            if (!file.append_block(block_of(char('a' + i), 1024))) {
                break;
            }
        }
        file.close();
        // The exit code tells the parent how many blocks the refused write left and
        // whether the failure said so.
        const DataFileFailure &f = file.failure();
        // The failure is counted as reported only if it is WriteFailed with the system text and
        // gives the number of blocks that are really in the file.
        const bool told = f.fault == DataFileFault::WriteFailed &&
                          f.reason == QLatin1String("File too large") &&
                          f.blocks_kept == file.blocks_written();
        ::_exit(told ? 10 + file.blocks_written() : 93);
    }
    int status = 0;
    // waitpid collects the child's status, whether it exited or was ended by a signal.
    QCOMPARE(::waitpid(child, &status, 0), child);

    QByteArray whole = header;
    for (int i = 0; i < 2; ++i) {
        whole += block_of(char('a' + i), 1024);
    }
    if (tool_setting) {
        QVERIFY2(WIFEXITED(status), qPrintable(QString("status %1").arg(status)));
        QCOMPARE(WEXITSTATUS(status), 12); // two blocks saved, and the failure says so
        QCOMPARE(read_file(path), whole);
    } else {
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString("status %1").arg(status)));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
        // The child died before any trimming, so the 100 bytes of block c that fit stay on disk.
        QCOMPARE(read_file(path), whole + block_of('c', 100));
    }
}

void TestDataFile::append_without_file() {
    SensorDataFile file;
    // An object never opened refuses every append and counts no blocks.
    QVERIFY(!file.append_block(block_of('a', 16)));
    QCOMPARE(file.fault(), DataFileFault::NotOpen);
    QCOMPARE(file.blocks_written(), 0);
}

KALVOR_PLAIN_TEST_MAIN(TestDataFile)
#include "test_data_file.moc"
