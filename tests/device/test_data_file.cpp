#include "device/data_file.h"
#include "device/file_size_signal.h"
#include "device/memory_map.h"
#include "support/file_fixtures.h"
#include "support/test_main.h"
#include "support/unwritable_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kalvor;

namespace {

const QDateTime kExampleTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);

QByteArray block_of(char fill, int length) {
    return QByteArray(length, fill);
}

} // namespace

class TestDataFile : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void file_names_data();
    void file_names();
    void documents_in_home();
    void create_in_missing_documents();
    void create_empties_existing_file();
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

    const QByteArray text = QByteArray::fromHex("4B414C564F52204C4F4747455220");
    QTest::newRow("1234 acc") << 1234u << 0x01 << text + QByteArray::fromHex("D204000001");
    QTest::newRow("1234 light") << 1234u << 0x08 << text + QByteArray::fromHex("D204000008");
    QTest::newRow("mag") << 0x12345678u << 0x02 << text + QByteArray::fromHex("7856341202");
    QTest::newRow("temp, id 0") << 0u << 0x10 << text + QByteArray::fromHex("0000000010");
    QTest::newRow("largest id") << 4294967295u << 0x10 << text + QByteArray::fromHex("FFFFFFFF10");
}

void TestDataFile::header() {
    QFETCH(quint32, id);
    QFETCH(int, bit);
    QFETCH(QByteArray, start);

    const QByteArray h = data_file_header(id, static_cast<quint8>(bit));
    QCOMPARE(h.size(), 512);
    QCOMPARE(h.left(19), start);
    QCOMPARE(h.mid(19), QByteArray(493, char(0xFF)));
}

void TestDataFile::file_names_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    QTest::newRow("acc example") << data_file_name("1234", 1, kExampleTime)
                                 << "KalvorDrevis1234_Acc_Data_20240131235959.bin";
    QTest::newRow("mag") << data_file_name("1234", 2, kExampleTime)
                         << "KalvorDrevis1234_MAG_Data_20240131235959.bin";
    QTest::newRow("light") << data_file_name("7", 4, kExampleTime)
                           << "KalvorDrevis7_Light_Data_20240131235959.bin";
    QTest::newRow("temp, midnight")
        << data_file_name("4294967295", 5, QDateTime(QDate(2030, 12, 1), QTime(0, 0, 5), Qt::UTC))
        << "KalvorDrevis4294967295_Temp_Data_20301201000005.bin";
    // An instant given in another zone is named by its UTC time.
    QTest::newRow("offset time converted to UTC")
        << data_file_name("1234", 1,
                          QDateTime(QDate(2024, 2, 1), QTime(1, 59, 59), Qt::OffsetFromUTC, 7200))
        << "KalvorDrevis1234_Acc_Data_20240131235959.bin";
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
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    QCOMPARE(QDir(documents_folder()).absolutePath(), QDir(home + "/Documents").absolutePath());
    QCOMPARE(documents_path("a.bin"), documents_folder() + "/a.bin");
}

void TestDataFile::create_in_missing_documents() {
    QDir(documents_folder()).removeRecursively();
    QVERIFY(!QDir(documents_folder()).exists());

    const QString path = documents_path(data_file_name("1234", 4, kExampleTime));
    const QByteArray header = data_file_header(1234, 0x08);
    SensorDataFile file;
    QString error;
    QVERIFY2(file.create(path, header, &error), qPrintable(error));
    QVERIFY(file.is_open());
    QCOMPARE(file.native_path(), QDir::toNativeSeparators(path));
    QCOMPARE(file.blocks_written(), 0);
    // The header is on disk before any block arrives.
    QCOMPARE(read_file(path), header);

    QVERIFY2(file.append_block(block_of('a', 1024), &error), qPrintable(error));
    QVERIFY2(file.append_block(block_of('b', 1024), &error), qPrintable(error));
    QCOMPARE(file.blocks_written(), 2);
    QCOMPARE(read_file(path).size(), 512 + 2 * 1024); // every block on disk as soon as appended
    file.close();
    QVERIFY(!file.is_open());
    QCOMPARE(read_file(path), header + block_of('a', 1024) + block_of('b', 1024));
}

void TestDataFile::create_empties_existing_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath("KalvorDrevis1_Acc_Data_20240131235959.bin");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
    }
    SensorDataFile file;
    QString error;
    QVERIFY2(file.create(path, data_file_header(1, 0x01), &error), qPrintable(error));
    file.close();
    QCOMPARE(read_file(path), data_file_header(1, 0x01));
}

void TestDataFile::create_failures_data() {
    add_unwritable_rows();
}

void TestDataFile::create_failures() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    bool skip = false;
    bool failed = false;
    const QString path = unwritable_path(
        dir, kind, QStringLiteral("KalvorDrevis1_Acc_Data_20240131235959.bin"), &skip, &failed);
    QVERIFY(!failed);
    if (skip) {
        QSKIP("running as root: permissions do not stop writes");
    }

    SensorDataFile file;
    QString error;
    QVERIFY(!file.create(path, data_file_header(1, 0x01), &error));
    QVERIFY(!file.is_open());
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    // The system's reason follows the path, and the text says what to do.
    QVERIFY2(error.contains(": ") && error.indexOf(": ") > error.indexOf(".bin"),
             qPrintable(error));
    QVERIFY2(error.contains("then start the download again"), qPrintable(error));
    QVERIFY(!file.append_block(block_of('a', 1024), &error));
}

void TestDataFile::refused_writes_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("good_blocks");
    QTest::addColumn<bool>("header_fits");

    QTest::newRow("limit in the third block") << qint64(512 + 2 * 1024 + 100) << 2 << true;
    QTest::newRow("limit at a block boundary") << qint64(512 + 3 * 1024) << 3 << true;
    QTest::newRow("limit inside the first block") << qint64(513) << 0 << true;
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
    QString error;
    int failed_at = -1;
    {
        FileSizeLimit guard(static_cast<rlim_t>(limit));
        QVERIFY(guard.ok());
        if (!file.create(path, header, &error)) {
            QVERIFY(!header_fits);
            QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
            QVERIFY2(error.contains("File too large"), qPrintable(error));
            QVERIFY(!QFile::exists(path)); // no file with a cut header is left behind
            return;
        }
        QVERIFY(header_fits);
        for (int i = 0; i < 5; ++i) {
            if (!file.append_block(block_of(char('a' + i), 1024), &error)) {
                failed_at = i;
                break;
            }
        }
        file.close();
    }
    // The refused write is seen on the block that failed, not later.
    QCOMPARE(failed_at, good_blocks);
    QCOMPARE(file.blocks_written(), good_blocks);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains("File too large"), qPrintable(error));
    QVERIFY2(error.contains(QString("%1 whole block(s) were saved").arg(good_blocks)),
             qPrintable(error));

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
    const qint64 limit = 512 + 2 * 1024 + 100;

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A new process starts with the default action for SIGXFSZ: ending the process.
        std::signal(SIGXFSZ, SIG_DFL);
        if (tool_setting && !kalvor::ignore_file_size_signal()) {
            ::_exit(90);
        }
        rlimit lowered{};
        getrlimit(RLIMIT_FSIZE, &lowered);
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
            ::_exit(91);
        }
        SensorDataFile file;
        QString error;
        if (!file.create(path, header, &error)) {
            ::_exit(92);
        }
        for (int i = 0; i < 5; ++i) {
            if (!file.append_block(block_of(char('a' + i), 1024), &error)) {
                break;
            }
        }
        file.close();
        // The exit code tells the parent how many blocks the refused write left and
        // whether the message said so.
        const bool told =
            error.contains("File too large") &&
            error.contains(QString("%1 whole block(s) were saved").arg(file.blocks_written()));
        ::_exit(told ? 10 + file.blocks_written() : 93);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);

    QByteArray whole = header;
    for (int i = 0; i < 2; ++i) {
        whole += block_of(char('a' + i), 1024);
    }
    if (tool_setting) {
        QVERIFY2(WIFEXITED(status), qPrintable(QString("status %1").arg(status)));
        QCOMPARE(WEXITSTATUS(status), 12); // two blocks saved, and the message says so
        QCOMPARE(read_file(path), whole);
    } else {
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString("status %1").arg(status)));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
        QCOMPARE(read_file(path), whole + block_of('c', 100));
    }
}

void TestDataFile::append_without_file() {
    SensorDataFile file;
    QString error;
    QVERIFY(!file.append_block(block_of('a', 16), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(file.blocks_written(), 0);
}

KALVOR_PLAIN_TEST_MAIN(TestDataFile)
#include "test_data_file.moc"
