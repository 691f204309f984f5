// The folder of a logger's visit: <base>/<ID>/<YYYY-MM-DD>, the day in UTC.
#include "device/logger_folder.h"
#include "support/test_main.h"

#include <QLocale>

using kalvor::logger_day_folder;

// Each test row hands logger_day_folder a base, an ID and a start instant, and compares the whole
// path it returns.
class TestLoggerFolder : public QObject {
    Q_OBJECT

private slots:
    void folder_of_a_visit_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("folder");
        // One second before midnight UTC, so that addSecs(1) in a later row crosses into the next
        // day and the next month at once.
        const QDateTime late(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("plain") << "/home/t/Documents"
                               << "1234" << late << "/home/t/Documents/1234/2024-01-31";
        QTest::newRow("base with a slash at its end") << "/data/"
                                                      << "1234" << late << "/data/1234/2024-01-31";
        // A base of "/" must not produce a doubled slash.
        QTest::newRow("the root folder") << "/"
                                         << "7" << late << "/7/2024-01-31";
        QTest::newRow("one second later, the next day")
            << "/d"
            << "1234" << late.addSecs(1) << "/d/1234/2024-02-01";
        // 23:30 on the 14th in UTC is 12:30 on the 15th at UTC+13: the folder says the 14th.
        QTest::newRow("an instant given in local time at UTC+13")
            << "/d"
            << "1234" << QDateTime(QDate(2023, 11, 15), QTime(12, 30), Qt::OffsetFromUTC, 13 * 3600)
            << "/d/1234/2023-11-14";
        // The largest 32-bit unsigned value passes through unchanged, with no shortening or
        // reformatting.
        QTest::newRow("the highest ID") << "/d"
                                        << "4294967295" << late << "/d/4294967295/2024-01-31";
        // Each of '.', '.', '/' and the space becomes '_', giving "___x_y", so the ID can never
        // climb out of the base folder.
        QTest::newRow("an ID no file name can carry") << "/d"
                                                      << "../x y" << late << "/d/___x_y/2024-01-31";
        // An empty ID still yields a folder level, "_".
        QTest::newRow("no ID") << "/d"
                               << "" << late << "/d/_/2024-01-31";
        // The year is zero-padded to four digits, so 999 gives "0999".
        QTest::newRow("a year with fewer digits")
            << "/d"
            << "1" << QDateTime(QDate(999, 3, 4), QTime(1, 2), Qt::UTC) << "/d/1/0999-03-04";
    }
    // Runs once for each row added above.
    void folder_of_a_visit() {
        QFETCH(QString, base);
        QFETCH(QString, id);
        QFETCH(QDateTime, start);
        QFETCH(QString, folder);
        QCOMPARE(logger_day_folder(base, id, start), folder);
    }

    // ASCII digits whatever the user's locale.
    void ascii_digits_in_any_locale() {
        // Keeps the current default locale so it can be put back afterwards.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString day = kalvor::visit_day(QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::UTC));
        // Restored before QCOMPARE, because a failing compare returns at once and would otherwise
        // leave the Arabic default in place for the tests that follow.
        QLocale::setDefault(before);
        QCOMPARE(day, QStringLiteral("2024-01-31"));
    }
};

// Runs every private slot of TestLoggerFolder.
KALVOR_PLAIN_TEST_MAIN(TestLoggerFolder)
#include "test_logger_folder.moc"
