#include "device/data_file.h"
#include "device/device_record.h"
#include "device/info_file.h"
#include "ops/block_download.h"
#include "support/scripted_line.h"
#include "support/test_main.h"

using namespace kalvor;
using namespace kalvor::ops;

// With no home folder there is no Documents folder: a download into it and an information
// file for it are refused before anything is written or sent, instead of landing at the
// root of the disk.
class TestNoHomeFolder : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_home = qgetenv("HOME");
        qunsetenv("HOME");
    }
    void cleanup() { qputenv("HOME", m_home); }

    void download_refused() {
        ScriptedLine line; // nothing may be sent on it
        DownloadRequest request;
        request.sensor = SensorLight;
        request.device_id = QStringLiteral("1234");
        request.created_utc = QDateTime(QDate(2026, 12, 17), QTime(6, 10, 18), Qt::UTC);
        DownloadHooks hooks;
        hooks.sleep = [](int) {};

        const DownloadResult result = run_block_download(line, request, hooks);
        QCOMPARE(result.outcome, DownloadOutcome::FileFailed);
        QVERIFY(result.failed);
        QVERIFY(!result.file_created);
        QCOMPARE(result.blocks_saved, 0);
        QCOMPARE(result.native_path, QString());
        // No folder to name, nor a file in it (the window's and kalvor-cli's words for it are
        // tested with them).
        QCOMPARE(result.file_failure.fault, DataFileFault::NoHomeFolder);
        QCOMPARE(result.file_failure.path, QString());
        QVERIFY(line.writes().isEmpty());
    }

    void information_file_refused() {
        DeviceRecord record;
        record.qv_device_vl_id = QStringLiteral("1234");
        const InfoFileWrite result = write_info_file(
            record, QDateTime(QDate(2026, 12, 17), QTime(6, 10, 18), Qt::UTC), documents_folder());
        QCOMPARE(result.outcome, InfoFileWrite::Outcome::NoFolder);
    }

private:
    QByteArray m_home;
};

KALVOR_PLAIN_TEST_MAIN(TestNoHomeFolder)
#include "test_no_home_folder.moc"
