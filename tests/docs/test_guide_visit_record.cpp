// The guide's description of the visit record and the fleet summary against the code: the
// example is what the tool writes for the visit it tells of, every key the tool writes is
// in the guide's table and every key of the table is written, and so for the summary's
// columns.
#include "device/fleet_summary.h"
#include "device/visit_record.h"
#include "support/source_tree.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

using namespace kalvor;

namespace {

// Several literals hold non-ASCII text such as "±" and "°", so they are decoded as UTF-8.
QString u(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Every time in the example falls on 2026-12-17, in UTC.
QDateTime utc(int h, int m, int s) {
    return QDateTime(QDate(2026, 12, 17), QTime(h, m, s), Qt::UTC);
}

// The heading matches only as a whole line, with a line feed on both sides.
QString section(const QString &guide, const QString &heading) {
    const int start = guide.indexOf(u("\n") + heading + u("\n"));
    if (start < 0) {
        return QString();
    }
    // Up to the next heading of the same level or above.
    const int level = heading.indexOf(QLatin1Char(' '));
    const int end =
        guide.indexOf(QRegularExpression(QStringLiteral("\n#{1,%1} ").arg(level)), start + 1);
    return guide.mid(start, end < 0 ? -1 : end - start);
}

QString visit_section() {
    return section(read_source(u("docs/guide.md")), u("## The visit record"));
}

// Only the accelerometer's sample rate differs between the arrival and departure settings.
VisitSettings settings(const char *acc_sample_rate) {
    return {u("0x1B"), u(acc_sample_rate), u("[0] ±2 g"), u("[2] 20 Hz"), u("[0x55] Full")};
}

// The visit the guide's example tells of.
VisitRecord example_visit() {
    // This must produce exactly the guide's example record, so a change to any field here needs
    // the same change in the guide. Clock trace: the logger read 850803020 at 06:10:18 and was set
    // to 850803120 at 06:12:00. At 07:02:40 it read 850806160, which is 3040 s later, the same as
    // the 50 min 40 s on the PC clock.
    VisitRecord v;
    v.tool_version = u("1.1.0");
    v.ended_utc = utc(7, 2, 44);
    v.device_id = 1234;
    v.production_number = 20240017;
    v.pcb_type = u("Kalvor Drevis V1.3");
    v.firmware = {u("1.4.2"), u("03.05.2024"), u("FW KDV 2")};
    v.bootloader = {u("1.0.7"), u("11.02.2023"), u("BL KDV 1")};
    v.pc_time_utc = utc(6, 10, 18);
    v.logger_time = 850803020; // 2026-12-17T06:10:20Z
    v.voltage = u("3.62 V");
    v.temperature = u("21.50°C");
    v.reset_counters = {0u, 3u, 0u, 1u, 0u, 0u, 0u};
    v.irq_counters = {0u, 0u, 0u, 0u, 0u, 12u, 255u};
    v.block_counts = {40u, 0u, 0u, 0u};
    v.arrival = VisitState{u("[0] Standby"), settings("[1] 10 Hz")};
    v.departure = VisitState{u("[1] Active"), settings("[3] 50 Hz")};
    VisitReadout last;
    last.pc_time_utc = utc(7, 2, 40);
    last.logger_time = 850806160; // 2026-12-17T07:02:40Z: on time since the setting
    last.voltage = u("3.60 V");
    last.temperature = u("21.75°C");
    last.block_counts = {0u, 0u, 0u, 0u};
    last.clock_running = true;
    v.last_readout = last;

    VisitDownload acc;
    acc.time_utc = utc(6, 11, 0);
    acc.sensor = 1;
    acc.block_count = 40;
    acc.blocks_saved = 12;
    acc.retries = 2;
    acc.failures = 3;
    acc.file = u("KalvorDrevis1234_Acc_Data_20261217061100.bin");
    // A 512-byte header plus 12 blocks of 16384 bytes gives 197120 bytes. Block 13 is next, the
    // one after the 12 saved.
    acc.file_bytes = 512 + 12 * 16384;
    acc.outcome = VisitOutcome::Incomplete;
    acc.next_block = 13;
    acc.cause = VisitCause::BadBlock;
    // The continuation writes the same file from block 13, saving the remaining 28 of 40 blocks.
    // That gives 512 + 40 × 16384 = 655872 bytes.
    VisitDownload rest;
    rest.time_utc = utc(6, 20, 0);
    rest.sensor = 1;
    rest.block_count = 40;
    rest.first_block = 13;
    rest.blocks_saved = 28;
    rest.file = acc.file;
    rest.file_bytes = 512 + 40 * 16384;
    rest.continued = true;
    rest.outcome = VisitOutcome::Complete;
    // A sensor with no blocks leaves a header-only file of 512 bytes.
    VisitDownload light;
    light.time_utc = utc(6, 30, 0);
    light.sensor = 4;
    light.block_count = 0;
    light.file = u("KalvorDrevis1234_Light_Data_20261217063000.bin");
    light.file_bytes = 512;
    light.outcome = VisitOutcome::NoData;
    v.downloads = {acc, rest, light};

    // Each of these lists holds exactly one entry, so key_paths sees the keys of their elements.
    v.erases = {{utc(6, 40, 0), 0x01, true}};
    v.clock_settings = {{utc(6, 12, 0), 850803120u, 2, true}}; // 2026-12-17T06:12:00Z
    v.config_writes = {{utc(6, 50, 0), settings("[3] 50 Hz"), std::nullopt}};
    v.activations = {{utc(7, 0, 0), true, true}};
    return v;
}

// Every key as a dotted path, "[]" standing for the elements of a list.
void key_paths(const QJsonValue &value, const QString &prefix, QSet<QString> *paths) {
    // Objects add each key's path and recurse into its value. Arrays add no path of their own but
    // recurse into each element with "[]" appended, and scalars add nothing. So
    // {"downloads":[{"outcome":1}]} gives "downloads" and "downloads[].outcome", and repeats from
    // several elements collapse in the set.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString path = prefix.isEmpty() ? it.key() : prefix + u(".") + it.key();
            paths->insert(path);
            key_paths(it.value(), path, paths);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            key_paths(element, prefix + u("[]"), paths);
        }
    }
}

// The keys in the first column of the tables in `text`: "| `key` |" or "| `a`, `b` |".
QSet<QString> table_keys(const QString &text) {
    // The row pattern needs "| " at the start of a line, so a separator row such as "|---|" never
    // matches. Every backticked name in the first cell counts, and a first cell without backticks,
    // like a header, adds nothing.
    QSet<QString> keys;
    static const QRegularExpression row(QStringLiteral("^\\| ([^|]+) \\|"),
                                        QRegularExpression::MultilineOption);
    static const QRegularExpression name(QStringLiteral("`([^`]+)`"));
    auto rows = row.globalMatch(text);
    while (rows.hasNext()) {
        auto names = name.globalMatch(rows.next().captured(1));
        while (names.hasNext()) {
            keys.insert(names.next().captured(1));
        }
    }
    return keys;
}

} // namespace

class TestGuideVisitRecord : public QObject {
    Q_OBJECT
private slots:
    void example_is_what_the_tool_writes();
    void every_key_in_the_table();
    void every_summary_column_in_the_table();
};

void TestGuideVisitRecord::example_is_what_the_tool_writes() {
    const QString text = visit_section();
    QVERIFY2(!text.isEmpty(), "no section \"## The visit record\" in docs/guide.md");
    const int start = text.indexOf(u("```json\n"));
    QVERIFY(start >= 0);
    const int end = text.indexOf(u("\n```"), start);
    QVERIFY(end > start);
    // Skipping the 8 characters of "```json\n" and adding 1 to the length keeps the line feed
    // before the closing fence. With start = 100 and end = 150, mid(108, 43) runs through position
    // 150.
    const QString example = text.mid(start + 8, end - start - 8 + 1);
    // The comparison is exact, so key order, spacing and number formatting must all match the
    // guide.
    QCOMPARE(QString::fromUtf8(visit_record_json(example_visit())), example);
}

void TestGuideVisitRecord::every_key_in_the_table() {
    // Every list holds an entry, so every key the tool writes appears once.
    QSet<QString> written;
    key_paths(QJsonDocument::fromJson(visit_record_json(example_visit())).object(), QString(),
              &written);
    const QString text = visit_section();
    const QString format = section(text, u("### The format"));
    QVERIFY(!format.isEmpty());
    QSet<QString> documented = table_keys(format);
    // The second table lists the outcome keys, which are values, not keys of the record.
    for (const char *outcome :
         {"outcome", "no_data", "complete", "stopped", "incomplete", "failed"}) {
        // Removing "outcome" drops the plain entry from the second table; the record's real key is
        // put back as a dotted path on the next line.
        documented.remove(QLatin1String(outcome));
    }
    documented.insert(u("downloads[].outcome"));
    // QSet::subtract changes `written` in place and returns it, leaving the keys the tool writes
    // that the guide lacks.
    QStringList missing = QStringList(written.subtract(documented).values());
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(u("not in the guide: ") + missing.join(u(", "))));

    // The set of written keys is built again because `written` was emptied of documented keys
    // above.
    QSet<QString> all;
    key_paths(QJsonDocument::fromJson(visit_record_json(example_visit())).object(), QString(),
              &all);
    // This changes `documented` in place, leaving the documented keys the tool does not write.
    QStringList stale = QStringList(documented.subtract(all).values());
    stale.sort();
    QVERIFY2(stale.isEmpty(), qPrintable(u("not written by the tool: ") + stale.join(u(", "))));
}

void TestGuideVisitRecord::every_summary_column_in_the_table() {
    // The summary's subsection is looked for inside the visit record's section.
    const QString summary = section(visit_section(), u("### The fleet summary"));
    QVERIFY(!summary.isEmpty());
    const QSet<QString> documented = table_keys(summary);
    // With no rows the CSV holds only its header line.
    QByteArray header = fleet_summary_csv({});
    QVERIFY(header.startsWith("\xEF\xBB\xBF"));
    // Dropping the three-byte UTF-8 byte order mark and the line ending leaves just the
    // comma-separated names.
    header = header.mid(3).trimmed();
    QSet<QString> columns;
    for (const QByteArray &column : header.split(',')) {
        columns.insert(QString::fromLatin1(column));
    }
    // Equal sizes together with every column being documented make the two sets equal, so extra
    // guide entries fail as well.
    QCOMPARE(documented.size(), columns.size());
    for (const QString &column : columns) {
        QVERIFY2(documented.contains(column), qPrintable(column));
    }
}

KALVOR_PLAIN_TEST_MAIN(TestGuideVisitRecord)
#include "test_guide_visit_record.moc"
