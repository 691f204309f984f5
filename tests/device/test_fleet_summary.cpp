// The fleet summary: each logger's visit as one CSV row, and the summary file. Plain code:
// it runs where the emulator does not.
#include "device/fleet_summary.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kalvor;

namespace {

// Whole contents of a file, or an empty array when it cannot be opened.
QByteArray read_file(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString u(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Times of day on one fixed UTC day, so the records below vary only in hours, minutes and seconds.
QDateTime utc(int h, int m, int s) {
    return QDateTime(QDate(2026, 12, 17), QTime(h, m, s), Qt::UTC);
}

// 2026-12-17T06:10:20Z as device time.
constexpr quint32 kLoggerTime = 850803020;

// Builds one VisitDownload from the sensor number, target file, first block, blocks saved, the
// optional block count and the outcome.
VisitDownload download(int sensor, const char *file, quint32 first, quint32 saved,
                       std::optional<quint32> count, VisitOutcome outcome) {
    VisitDownload d;
    d.sensor = sensor;
    d.file = u(file);
    d.first_block = first;
    d.blocks_saved = saved;
    d.block_count = count;
    d.outcome = outcome;
    return d;
}

// Acc: 12 of 40 blocks, then continued in the same file to the end. Mag: stopped after 5,
// then downloaded again into a new file. Light: no data. Temp: not downloaded.
VisitRecord first_logger() {
    VisitRecord v;
    v.device_id = 1234;
    v.pc_time_utc = utc(6, 10, 18);
    // PC time 06:10:18 against logger time 06:10:20 gives drift_seconds 2 in the row.
    v.logger_time = kLoggerTime;
    v.voltage = u("3.62 V");
    // Acc is split over two downloads into acc_a.bin, blocks 1 to 12 and then 13 to 40, so the row
    // adds 12 + 28 = 40; mag's later download into mag_b.bin replaces the stopped one and gives 9
    // with outcome complete.
    v.downloads = {
        download(1, "acc_a.bin", 1, 12, 40, VisitOutcome::Incomplete),
        download(2, "mag_a.bin", 1, 5, 9, VisitOutcome::Stopped),
        download(1, "acc_a.bin", 13, 28, 40, VisitOutcome::Complete),
        download(2, "mag_b.bin", 1, 9, 9, VisitOutcome::Complete),
        download(4, "light.bin", 1, 0, 0, VisitOutcome::NoData),
    };
    // The acc erase confirmed; the light erase not.
    v.erases = {{utc(6, 40, 0), 0x01, true}, {utc(6, 41, 0), 0x08, false}};
    return v;
}

// Acc: no count, so nothing; temp: 3 of 10 blocks. Everything erased at once.
VisitRecord second_logger() {
    VisitRecord v;
    v.device_id = 77;
    v.pc_time_utc = utc(6, 10, 25);
    // PC time 06:10:25 against the same logger time 06:10:20 gives a drift of -5.
    v.logger_time = kLoggerTime;
    // The comma makes the CSV writer quote this cell as "3,1 V".
    v.voltage = u("3,1 V");
    // Acc failed with no count, so its saved cell is 0 and its count cell is empty; temp saved
    // only 3 of 10 blocks, which adds incomplete_download, and the failure makes worst_outcome
    // failed.
    v.downloads = {
        download(1, "", 1, 0, std::nullopt, VisitOutcome::Failed),
        download(5, "temp.bin", 1, 3, 10, VisitOutcome::Incomplete),
    };
    // One erase covering every sensor, so all four erased cells read yes, even for mag and light,
    // which have no download here.
    v.erases = {{utc(6, 50, 0), 0xFF, true}};
    return v;
}

// Expected output of three_rows: a three-byte prefix, the header, and one row per logger, each
// ended by CR LF. A cell that holds a comma or a quote is quoted, with inner quotes doubled, and a
// column with no value stays empty. Neither record sets ended_utc, and both rows carry
// visit_cut_short.
const char kExpected[] =
    "\xEF\xBB\xBF"
    "port,id,drift_seconds,voltage,"
    "acc_saved,acc_count,acc_outcome,acc_erased,mag_saved,mag_count,mag_outcome,mag_erased,"
    "light_saved,light_count,light_outcome,light_erased,"
    "temp_saved,temp_count,temp_outcome,temp_erased,"
    "left_recording,clock_set,clock_running,left_voltage_v,not_started,needs_attention,"
    "record,worst_outcome\r\n"
    "/dev/ttyUSB0,1234,2,3.62 V,40,40,complete,yes,9,9,complete,no,0,0,no_data,no,,,,no,"
    ",,,,,visit_cut_short erase_not_confirmed,"
    "/data/KalvorDrevis1234_Visit_20261217061018.json,complete\r\n"
    "COM3,77,-5,\"3,1 V\",0,,failed,yes,,,,yes,,,,yes,3,10,incomplete,yes,"
    ",,,,,visit_cut_short incomplete_download,"
    "\"/srv/visits, Dec/KalvorDrevis77_Visit_20261217061025.json\",failed\r\n"
    "\"tty \"\"X\"\"\",,,,,,,no,,,,no,,,,no,,,,no,,,,,,not_read,,failed\r\n";

// The rows come in the order the expected CSV lists them. The third row has an empty record and no
// report path, so it shows only the port, not_read and worst_outcome failed.
QList<FleetRow> three_rows() {
    return {
        fleet_row(u("/dev/ttyUSB0"), first_logger(),
                  u("/data/KalvorDrevis1234_Visit_20261217061018.json")),
        fleet_row(u("COM3"), second_logger(),
                  u("/srv/visits, Dec/KalvorDrevis77_Visit_20261217061025.json")),
        // A logger that never answered: nothing but the port is known.
        fleet_row(u("tty \"X\""), VisitRecord(), QString()),
    };
}

} // namespace

class TestFleetSummary : public QObject {
    Q_OBJECT
private slots:
    void rows_as_csv();
    void row_of_a_logger();
    void departure_and_attention_data();
    void departure_and_attention();
    void header_only_without_loggers();
    void summary_file_data();
    void summary_file();
};

void TestFleetSummary::rows_as_csv() {
    QCOMPARE(fleet_summary_csv(three_rows()), QByteArray(kExpected));
}

void TestFleetSummary::row_of_a_logger() {
    const FleetRow row = fleet_row(u("COM3"), first_logger(), u("x.json"));
    QCOMPARE(row.device_id, std::optional<quint32>(1234));
    QCOMPARE(row.drift_seconds, std::optional<qint64>(2));
    // Acc: 12 + 28 blocks in one file; mag: only the second file's 9.
    QCOMPARE(row.sensors[0].saved, std::optional<quint64>(40));
    QCOMPARE(row.sensors[0].outcome, std::optional<VisitOutcome>(VisitOutcome::Complete));
    QCOMPARE(row.sensors[1].saved, std::optional<quint64>(9));
    QCOMPARE(row.sensors[2].outcome, std::optional<VisitOutcome>(VisitOutcome::NoData));
    // sensors[3] is temp, which first_logger never downloads, so none of its three cells has a
    // value.
    QVERIFY(!row.sensors[3].saved && !row.sensors[3].count && !row.sensors[3].outcome);
    // Only acc's erase was confirmed; light's was not, and mag was never erased.
    QVERIFY(row.sensors[0].erased && !row.sensors[1].erased && !row.sensors[2].erased);
    QCOMPARE(row.worst, std::optional<VisitOutcome>(VisitOutcome::Complete));

    // A logger read but not downloaded has no worst outcome.
    VisitRecord read_only = first_logger();
    read_only.downloads.clear();
    QVERIFY(!fleet_row(u("COM3"), read_only, QString()).worst);
}

// How each logger left and what needs attention, from hand-made records of the visits
// the fleet reports tell of.
void TestFleetSummary::departure_and_attention_data() {
    QTest::addColumn<QString>("visit");
    QTest::addColumn<QString>("left"); // left_recording, clock_set, clock_running, voltage
    QTest::addColumn<QString>("not_started");
    QTest::addColumn<QString>("attention");
    QTest::addColumn<QString>("worst");
    QTest::newRow("left as asked") << "good"
                                   << "yes,yes,yes,3.58"
                                   << ""
                                   << ""
                                   << "complete";
    QTest::newRow("clock and start refused") << "refused"
                                             << "no,no,yes,3.58"
                                             << ""
                                             << "clock_not_set not_recording"
                                             << "complete";
    QTest::newRow("stopped clock") << "stopped clock"
                                   << "yes,yes,no,3.58"
                                   << ""
                                   << "clock_stopped"
                                   << "complete";
    QTest::newRow("came recording, stopped, not started again") << "came recording"
                                                                << "no,,yes,3.58"
                                                                << ""
                                                                << "not_recording"
                                                                << "complete";
    // Only acc is downloaded before the port is lost. Light's 6 and temp's 4 blocks go to
    // not_started, and worst_outcome drops to incomplete even though the one download completed.
    QTest::newRow("port lost in the first download") << "lost"
                                                     << ",yes,,"
                                                     << "light:6 temp:4"
                                                     << "visit_cut_short incomplete_download"
                                                     << "incomplete";
}

void TestFleetSummary::departure_and_attention() {
    QFETCH(QString, visit);
    QFETCH(QString, left);
    QFETCH(QString, not_started);
    QFETCH(QString, attention);
    QFETCH(QString, worst);
    // Acc. 3 blocks, light 6, temp 4 on arrival; the clock set, acc. downloaded whole,
    // recording started; it leaves recording at 3.58 V with its clock running.
    VisitRecord v;
    v.device_id = 5;
    v.ended_utc = utc(7, 0, 0);
    v.block_counts = {3u, 0u, 6u, 4u};
    v.arrival = VisitState{u("[0] Standby"), {}};
    v.departure = VisitState{u("[1] Active"), {}};
    // clock_set follows the last clock setting: yes when it is confirmed, no when it is not, and
    // empty when the visit made none.
    v.clock_settings = {{utc(6, 11, 0), 850803060u, -3, true}};
    v.downloads = {download(1, "acc.bin", 1, 3, 3, VisitOutcome::Complete),
                   download(4, "light.bin", 1, 6, 6, VisitOutcome::Complete),
                   download(5, "temp.bin", 1, 4, 4, VisitOutcome::Complete)};
    v.activations = {{utc(6, 59, 0), true, true}};
    VisitReadout last;
    last.pc_time_utc = utc(6, 59, 30);
    last.logger_time = 850805970;
    // left_voltage_v takes this last readout's voltage without its unit, so 3.58 V becomes 3.58.
    last.voltage = u("3.58 V");
    last.clock_running = true;
    // With no last readout, as in the lost case, clock_running and left_voltage_v stay empty.
    v.last_readout = last;
    if (visit == u("refused")) {
        v.clock_settings.last().confirmed = false;
        v.activations.last().confirmed = false;
        v.departure = VisitState{u("[0] Standby"), {}};
    } else if (visit == u("stopped clock")) {
        v.last_readout->clock_running = false;
    } else if (visit == u("came recording")) {
        // Arriving Active and leaving Standby reads as stopped and not started again, so
        // left_recording is no; clock_set is empty because no setting was made.
        v.arrival = VisitState{u("[1] Active"), {}};
        v.clock_settings.clear();
        v.activations = {{utc(6, 10, 30), false, true}};
        v.departure = VisitState{u("[0] Standby"), {}};
    } else if (visit == u("lost")) {
        // With no end time, no departure and no last readout, the row reads like a visit the port
        // dropped.
        v.ended_utc = QDateTime();
        v.departure.reset();
        v.last_readout.reset();
        v.activations.clear();
        v.downloads = {download(1, "acc.bin", 1, 3, 3, VisitOutcome::Complete)};
    }
    const FleetRow row = fleet_row(u("COM4"), v, u("r.json"));
    // mid(3) drops the three-byte prefix; splitting on commas is enough here because no cell of
    // this row needs quoting.
    const QString csv = QString::fromUtf8(fleet_summary_csv({row}).mid(3));
    const QStringList lines = csv.split(u("\r\n"));
    const QStringList header = lines.at(0).split(QLatin1Char(','));
    const QStringList fields = lines.at(1).split(QLatin1Char(','));
    // Looks a cell up by its header name, so the checks do not depend on column positions.
    const auto cell = [&](const char *column) { return fields.value(header.indexOf(u(column))); };
    QCOMPARE(QStringList({cell("left_recording"), cell("clock_set"), cell("clock_running"),
                          cell("left_voltage_v")})
                 .join(QLatin1Char(',')),
             left);
    QCOMPARE(cell("not_started"), not_started);
    QCOMPARE(cell("needs_attention"), attention);
    QCOMPARE(cell("worst_outcome"), worst);
}

void TestFleetSummary::header_only_without_loggers() {
    // With no rows, the output is the prefix and the header alone, ending in its single CR LF.
    const QByteArray csv = fleet_summary_csv({});
    QVERIFY(csv.startsWith("\xEF\xBB\xBFport,id,"));
    QVERIFY(csv.endsWith(",record,worst_outcome\r\n"));
    QCOMPARE(csv.count('\n'), 1);
}

void TestFleetSummary::summary_file_data() {
    QTest::addColumn<bool>("taken");
    QTest::newRow("free") << false;
    QTest::newRow("name taken by a file") << true;
}

void TestFleetSummary::summary_file() {
    QFETCH(bool, taken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString usual = dir.filePath(u("KalvorDrevis_Fleet_20261217061018.csv"));
    if (taken) {
        QFile f(usual);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An earlier file already holds the usual name, and it must survive unchanged.
        f.write("an earlier summary\r\n");
    }
    const WholeFileResult r = write_fleet_summary(dir.path(), utc(6, 10, 18), three_rows());
    QVERIFY2(r.ok(), qPrintable(r.reason));
    const QString expected =
        taken ? dir.filePath(u("KalvorDrevis_Fleet_20261217061018-2.csv")) : usual;
    QCOMPARE(r.path, expected);
    QCOMPARE(read_file(expected), QByteArray(kExpected));
    if (taken) {
        QCOMPARE(read_file(usual), QByteArray("an earlier summary\r\n"));
    }
    // Counting hidden files as well shows that nothing besides the expected files is left in the
    // folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             taken ? 2 : 1);
}

KALVOR_PLAIN_TEST_MAIN(TestFleetSummary)
#include "test_fleet_summary.moc"
