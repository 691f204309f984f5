// The fleet and its sessions without a window: loggers listed from their ports, Download all
// as a plan of the visit engine on each, a listed session handed to the window as the same
// object with its port open, the panel's sessions closed, a visit resumed after a Refresh,
// and where files go changed during a run.
#include "app/session/fleet.h"
#include "app/session/session_jobs.h"
#include "device/data_file.h"
#include "sim/logger_model.h"
#include "support/app_fixture.h"
#include "support/model_line.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <mutex>

namespace {

kalvor::sim::Options logger(quint32 id, std::array<quint32, 5> counts) {
    kalvor::sim::Options o;
    o.state.serial_number = id;
    o.state.block_counts = counts;
    return o;
}

} // namespace

class TestFleet : public QObject {
    Q_OBJECT

    FixedClock clock;
    std::unique_ptr<Fleet> fleet;
    std::mutex mutex;
    std::map<QString, kalvor::sim::Options> plugged;
    std::map<QString, int> lines_alive; // lines opened and not yet closed, by port

    // A line that says when it is closed (its owner, the session's thread, deletes it).
    class CountedLine : public ModelLine {
    public:
        CountedLine(const kalvor::sim::Options &o, TestFleet &t, const QString &port)
            : ModelLine(o), m_test(t), m_port(port) {}
        ~CountedLine() override {
            const std::lock_guard<std::mutex> lock(m_test.mutex);
            --m_test.lines_alive[m_port];
        }

    private:
        TestFleet &m_test;
        QString m_port;
    };

    int alive(const QString &port) {
        const std::lock_guard<std::mutex> lock(mutex);
        return lines_alive[port];
    }
    bool listed(const QStringList &ports) {
        fleet->list_ports = [ports] { return ports; };
        if (!fleet->refresh()) {
            return false;
        }
        return wait_until([this] { return !fleet->probing(); }, 60000);
    }
    bool run(const SessionJob &job) {
        QSignalSpy ended(fleet.get(), &Fleet::finished);
        return fleet->start(job) && wait_until([&ended] { return !ended.isEmpty(); }, 120000);
    }

private slots:
    void init() {
        QDir(kalvor::documents_folder()).removeRecursively();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            plugged.clear();
            lines_alive.clear();
        }
        fleet = std::make_unique<Fleet>();
        fleet->clock_utc = clock.function();
        fleet->tool_version = QStringLiteral("test");
        fleet->block_attempts = 1;
        fleet->opener = [this](const QString &name, kalvor::ops::OpenFailure *failure) {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto it = plugged.find(name);
            if (it == plugged.end()) {
                failure->location = name;
                failure->reason = QStringLiteral("No such file or directory");
                return std::unique_ptr<kalvor::Line>();
            }
            ++lines_alive[name];
            return std::unique_ptr<kalvor::Line>(
                std::make_unique<CountedLine>(it->second, *this, name));
        };
    }
    void cleanup() { fleet.reset(); }

    // Two loggers and a port with no logger: the two are listed, the third port is let go.
    // Download all fetches each whole, reads each as it leaves, and the visits are kept.
    void lists_and_downloads_every_logger() {
        plugged[QStringLiteral("A")] = logger(2101, {2, 0, 0, 3, 0});
        plugged[QStringLiteral("B")] = logger(2102, {0, 0, 0, 1, 1});
        kalvor::sim::Options text;
        text.fault = kalvor::sim::Fault::StreamingText;
        plugged[QStringLiteral("T")] = text;
        QVERIFY(listed({"A", "B", "T", "gone"}));
        QCOMPARE(fleet->rows().size(), size_t(2));
        QVERIFY(wait_until([this] { return alive(QStringLiteral("T")) == 0; }, 10000));
        QCOMPARE(fleet->row(QStringLiteral("A"))->id(), QStringLiteral("2101"));

        QVERIFY(run(download_all_job));
        for (const char *port : {"A", "B"}) {
            const LoggerSession *s = fleet->row(QLatin1String(port));
            QCOMPARE(s->last.outcome, SessionOutcome::Done);
            QVERIFY(s->visit() != nullptr);
            // The departure was read: the visit ended with it.
            QVERIFY(s->visit()->record().ended_utc.isValid());
            QCOMPARE(s->recording, std::optional<bool>(false));
        }
        QCOMPARE(fleet->fleet_rows().size(), 2);
    }

    // A listed logger shown in the window is the same object, its port never opened again;
    // Disconnect ends its visit and closes its port; after a Refresh the logger goes on with
    // its visit (nothing it holds whole is fetched again).
    void the_window_takes_the_session_itself() {
        plugged[QStringLiteral("A")] = logger(2103, {2, 0, 0, 0, 0});
        QVERIFY(listed({"A"}));
        QVERIFY(run(download_all_job));
        LoggerSession *row = fleet->row(QStringLiteral("A"));
        const kalvor::ops::LoggerVisit *visit = row->visit();
        QSignalSpy shown(fleet.get(), &Fleet::shown_changed);
        kalvor::ops::OpenFailure failure;
        QCOMPARE(fleet->show(QStringLiteral("A"), &failure), row);
        QCOMPARE(&fleet->shown(), row);
        QCOMPARE(row->visit(), visit);
        QCOMPARE(row->activity, SessionActivity::InWindow);
        QCOMPARE(alive(QStringLiteral("A")), 1);
        QCOMPARE(fleet->shown_port(), QStringLiteral("A"));
        QCOMPARE(shown.size(), 1);
        // A job on all leaves the window's logger alone.
        QVERIFY(!fleet->start(download_all_job));

        fleet->unshow(clock.now);
        QCOMPARE(alive(QStringLiteral("A")), 0);
        QVERIFY(fleet->rows().empty());
        QVERIFY(fleet->shown_port().isEmpty());

        QVERIFY(listed({"A"}));
        QVERIFY(run(download_all_job));
        const LoggerSession *again = fleet->row(QStringLiteral("A"));
        QCOMPARE(again->last.runs.size(), 4);
        QCOMPARE(again->last.runs[0].outcome, kalvor::ops::SensorOutcome::AlreadyComplete);
        QCOMPARE(again->visit()->record().downloads.size(), 1);
    }

    // The panel closed: every listed session ends and its port closes; the window's stays.
    void closing_the_list_closes_the_ports_but_the_windows() {
        plugged[QStringLiteral("A")] = logger(2104, {1, 0, 0, 0, 0});
        plugged[QStringLiteral("B")] = logger(2105, {1, 0, 0, 0, 0});
        QVERIFY(listed({"A", "B"}));
        kalvor::ops::OpenFailure failure;
        QVERIFY(fleet->show(QStringLiteral("B"), &failure) != nullptr);
        QVERIFY(fleet->close_listed());
        QVERIFY(fleet->rows().empty());
        QCOMPARE(alive(QStringLiteral("A")), 0);
        QCOMPARE(alive(QStringLiteral("B")), 1);
        QCOMPARE(fleet->shown_port(), QStringLiteral("B"));
    }

    // A data folder chosen while a run goes on applies from the next job: the run's files
    // stay where they began.
    void files_follow_a_new_folder_after_the_run() {
        QTemporaryDir first;
        QTemporaryDir second;
        FilePlace place;
        place.folder = first.path();
        fleet->set_files(place);
        // The run's end reaches the fleet only once the events run again: the new folder
        // comes while the job is under way.
        plugged[QStringLiteral("A")] = logger(2106, {0, 0, 0, 3, 0});
        QVERIFY(listed({"A"}));
        QSignalSpy ended(fleet.get(), &Fleet::finished);
        QVERIFY(fleet->start(download_all_job));
        place.folder = second.path();
        fleet->set_files(place);
        QVERIFY(wait_until([&ended] { return !ended.isEmpty(); }, 120000));
        QCOMPARE(QDir(first.path()).entryList(QDir::Files).size(), 1);
        QCOMPARE(QDir(second.path()).entryList(QDir::Files).size(), 0);
        QCOMPARE(fleet->row(QStringLiteral("A"))->files_folder(), second.path());
    }
};

KALVOR_TEST_MAIN(TestFleet)
#include "test_fleet.moc"
