// The flush-to-disk function on real files, devices and descriptors.
#include "device/disk_flush.h"
#include "support/test_main.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

using namespace kalvor;

class TestDiskFlush : public QObject {
    Q_OBJECT
private slots:
    void flushes_data();
    void flushes();
    void file_not_open();
    void refused_by_the_system();
};

// Four descriptors flush_to_disk must accept: a regular file with fresh data, one open only for
// reading, the write end of a pipe, and a device that rejects every write.
void TestDiskFlush::flushes_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file after a write") << QStringLiteral("file");
    QTest::newRow("regular file opened read-only") << QStringLiteral("read-only");
    QTest::newRow("pipe (nothing to hand to a disk)") << QStringLiteral("pipe");
    QTest::newRow("/dev/full (a device, full for writes)") << QStringLiteral("dev-full");
}

void TestDiskFlush::flushes() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("blocks.bin"));
    const QByteArray data(1024, '\x5A');
    QFile file;
    int pipe_ends[2] = {-1, -1};

    if (kind == QLatin1String("file")) {
        file.setFileName(path);
        // Unbuffered, so the 1024 bytes reach the descriptor inside write() and the flush has real
        // data to push.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(file.write(data), qint64(data.size()));
    } else if (kind == QLatin1String("read-only")) {
        QFile writer(path);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        QCOMPARE(writer.write(data), qint64(data.size()));
        writer.close();
        file.setFileName(path);
        // A separate writer writes the data and closes it, so this read-only descriptor has
        // nothing of its own to flush.
        QVERIFY(file.open(QIODevice::ReadOnly));
    } else if (kind == QLatin1String("pipe")) {
        QCOMPARE(::pipe(pipe_ends), 0);
        // AutoCloseHandle gives the write end to file, so file.close() closes it and only the read
        // end is closed by hand below.
        QVERIFY(file.open(pipe_ends[1], QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle));
        QCOMPARE(file.write(data), qint64(data.size()));
    } else {
        file.setFileName(QStringLiteral("/dev/full"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(file.write(data) < 0); // a full disk refuses at the write, before any flush
    }

    // A sentinel: flush_to_disk must leave the reason alone when it succeeds, even for /dev/full,
    // whose write has already failed.
    QString reason = QStringLiteral("untouched");
    QVERIFY2(flush_to_disk(file, &reason), qPrintable(reason));
    QCOMPARE(reason, QStringLiteral("untouched"));
    file.close();
    if (pipe_ends[0] >= 0) {
        ::close(pipe_ends[0]);
    }
    // Only the two regular-file rows can be read back, and the 1024 bytes must still be there
    // after the flush.
    if (kind == QLatin1String("file") || kind == QLatin1String("read-only")) {
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), data);
    }
}

void TestDiskFlush::file_not_open() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("never-opened.bin")));
    QString reason;
    // An unopened QFile fails with this fixed reason; the second call takes the same path with no
    // reason pointer.
    QVERIFY(!flush_to_disk(file, &reason));
    QCOMPARE(reason, QStringLiteral("the file is not open"));
    QVERIFY(!flush_to_disk(file, nullptr)); // the reason is optional
}

// A descriptor that the system no longer knows: the system's own reason comes back.
void TestDiskFlush::refused_by_the_system() {
    int pipe_ends[2] = {-1, -1};
    QCOMPARE(::pipe(pipe_ends), 0);
    QFile file;
    // Both ends are closed behind QFile's back, and DontCloseHandle keeps file.close() from
    // closing the dead descriptor again.
    QVERIFY(file.open(pipe_ends[1], QIODevice::WriteOnly | QIODevice::Unbuffered,
                      QFileDevice::DontCloseHandle));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    QString reason;
    QVERIFY(!flush_to_disk(file, &reason));
    // The reason is the system's own text for EBADF, as qt_error_string gives it.
    QCOMPARE(reason, qt_error_string(EBADF));
    file.close();
}

KALVOR_PLAIN_TEST_MAIN(TestDiskFlush)
#include "test_disk_flush.moc"
