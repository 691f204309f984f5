/*
 * Runs the Loggers panel against logger models in process: plug() records sim::Options per port
 * name, and the opener that init() installs on the window turns them into a PortLine, a ModelLine,
 * each time a session opens that port. Ports is shared through a shared_ptr by the fixture, the
 * opener and every line's close callback, and every read or change of it happens under its one
 * mutex, because sessions open and destroy lines on their own threads. A line's destructor reports
 * its close back, which keeps the per-port counts and the latest line current. The table helpers
 * read the panel's view and model, and the waiting helpers poll with wait_until up to fixed
 * limits. init() must come before open_panel() or a run, since it makes the window and its opener.
 */
#include "support/panel_fixture.h"

#include "app/presenters/logger_table_model.h"
#include "app/presenters/loggers_panel.h"
#include "device/data_file.h"
#include "support/file_fixtures.h"
#include "support/model_line.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Only the serial number, block counts and fault are set; the byte rate, clock and everything else
// keep sim::Options' defaults.
kalvor::sim::Options panel_logger(quint32 id, std::array<quint32, 5> counts,
                                  kalvor::sim::Fault fault, int fault_arg) {
    kalvor::sim::Options o;
    o.state.serial_number = id;
    o.state.block_counts = counts;
    o.fault = fault;
    o.fault_arg = fault_arg;
    return o;
}

// The loggers plugged and the lines opened onto them, shared with the sessions' threads.
struct PanelFixture::Ports {
    // Guards every map and pace_ms below; it is mutable so the const queries can lock it too.
    mutable std::mutex mutex;
    // Read when a port is opened, so a later plug() reaches only the next opening, not a line
    // already open.
    std::map<QString, kalvor::sim::Options> plugged;
    // Raised before the plugged check, so an attempt on an unplugged port counts as an opening.
    std::map<QString, int> opens;
    // Raised when a line is made and lowered by its destructor, so it falls back to 0 once every
    // line on the port is gone.
    std::map<QString, int> open_lines;
    // The most recently made line per port; it is set to null only when that same line is
    // destroyed, so an older line closing late leaves a newer one in place.
    std::map<QString, ModelLine *> latest;
    // Copied into each line as it is made, so pace() reaches only lines opened after it.
    int pace_ms = 0;
};

namespace {

// A line onto a logger model that tells the fixture when its session closes it.
class PortLine : public ModelLine {
public:
    PortLine(const kalvor::sim::Options &o, const QString &port, int pace_ms,
             std::function<void(PortLine *)> closed)
        : ModelLine(o), m_port(port), m_pace_ms(pace_ms), m_closed(std::move(closed)) {}
    // The callback runs on whatever thread destroys the line, which is why it locks the shared
    // mutex itself.
    ~PortLine() override { m_closed(this); }
    const QString &port() const { return m_port; }

    // The real-time sleep blocks the session's thread before the bytes reach the model; the
    // virtual clock does not move for it, so only the run's wall-clock length changes.
    bool write(const QByteArray &bytes) override {
        if (m_pace_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pace_ms));
        }
        return ModelLine::write(bytes);
    }

private:
    QString m_port;
    int m_pace_ms;
    std::function<void(PortLine *)> m_closed;
};

} // namespace

// Shared rather than owned, so the opener and every line's close callback can keep Ports alive for
// as long as they exist.
PanelFixture::PanelFixture() : m_ports(std::make_shared<Ports>()) {}

PanelFixture::~PanelFixture() = default;

// Wipes the documents folder and the tool's settings, so no earlier test's files or choices reach
// this one; open_lines and latest are left as they are.
void PanelFixture::init() {
    QDir(kalvor::documents_folder()).removeRecursively();
    QSettings(QStringLiteral("Kalvor"), QStringLiteral("KalvorDrevis")).clear();
    {
        const std::lock_guard<std::mutex> lock(m_ports->mutex);
        m_ports->plugged.clear();
        m_ports->opens.clear();
        m_ports->pace_ms = 0;
    }
    // The opener is installed only after the window is made, so nothing the window opens while
    // being built goes through it.
    w = make_test_window(clock, &opened);
    // A copy captured by value, so the opener holds Ports alive as long as the window keeps the
    // opener.
    const std::shared_ptr<Ports> ports = m_ports;
    // May run on a session's thread; the whole lookup and bookkeeping happen under one lock, so a
    // plug() or pace() on the test's thread is seen either entirely or not at all.
    w->open_line = [ports](const QString &name, kalvor::ops::OpenFailure *failure) {
        const std::lock_guard<std::mutex> lock(ports->mutex);
        ++ports->opens[name];
        const auto it = ports->plugged.find(name);
        // An unplugged port fills `failure` and returns an empty pointer, so `failure` is expected
        // to be non-null.
        if (it == ports->plugged.end()) {
            failure->location = name;
            failure->reason = QStringLiteral("No such file or directory");
            return std::unique_ptr<kalvor::Line>();
        }
        auto made =
            std::make_unique<PortLine>(it->second, name, ports->pace_ms, [ports](PortLine *l) {
                const std::lock_guard<std::mutex> lock(ports->mutex);
                --ports->open_lines[l->port()];
                // Example: lines L1 then L2 on port A; L1 closing leaves latest at L2, and L2
                // closing sets it to null.
                if (ports->latest[l->port()] == l) {
                    ports->latest[l->port()] = nullptr;
                }
            });
        // Counted only for lines actually made, unlike opens above.
        ++ports->open_lines[name];
        ports->latest[name] = made.get();
        return std::unique_ptr<kalvor::Line>(std::move(made));
    };
    boxes = std::make_unique<BoxWatcher>(QList<QMessageBox::StandardButton>{});
}

void PanelFixture::cleanup() {
    // The window and its sessions go first, while the box watcher still exists.
    w.reset();
    boxes.reset();
}

void PanelFixture::plug(const QString &port, const kalvor::sim::Options &options) {
    const std::lock_guard<std::mutex> lock(m_ports->mutex);
    m_ports->plugged[port] = options;
}

void PanelFixture::pace(int ms) {
    const std::lock_guard<std::mutex> lock(m_ports->mutex);
    m_ports->pace_ms = ms;
}

// find() rather than operator[], so asking about a port never opened adds no entry and gives 0.
int PanelFixture::opens_of(const QString &port) const {
    const std::lock_guard<std::mutex> lock(m_ports->mutex);
    const auto it = m_ports->opens.find(port);
    return it != m_ports->opens.end() ? it->second : 0;
}

int PanelFixture::lines_open(const QString &port) const {
    const std::lock_guard<std::mutex> lock(m_ports->mutex);
    const auto it = m_ports->open_lines.find(port);
    return it != m_ports->open_lines.end() ? it->second : 0;
}

// The pointer belongs to the line's session and can be destroyed as soon as the lock is released,
// so it is only usable while that line is known to stay open.
ModelLine *PanelFixture::line(const QString &port) const {
    const std::lock_guard<std::mutex> lock(m_ports->mutex);
    const auto it = m_ports->latest.find(port);
    return it != m_ports->latest.end() ? it->second : nullptr;
}

// Checking the action makes the window's panel; null when it has none.
LoggersPanel *PanelFixture::open_panel(const QStringList &names) {
    w->loggers_panel_action->setChecked(true);
    LoggersPanel *panel = w->loggers_panel;
    if (panel == nullptr) {
        return nullptr;
    }
    // Set after the panel opened, so the first wait lets any listing started on opening end, and
    // Refresh then lists `names` alone.
    panel->rows().list_ports = [names] { return names; };
    if (!wait_until([panel] { return !panel->rows().probing(); }, 60000)) {
        return nullptr;
    }
    QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
    if (!wait_until([panel] { return !panel->rows().probing(); }, 60000)) {
        return nullptr;
    }
    // What the listing read is forgotten: the run's frames alone are looked at. No job runs
    // now, so no session's thread is on its line.
    for (const QString &name : names) {
        if (ModelLine *l = line(name)) {
            l->model().clear_received_frames();
        }
    }
    return panel;
}

int PanelFixture::row_count(LoggersPanel *panel) const {
    return panel->table()->model()->rowCount();
}

// Looks only at column 0's PortRole; the first matching row wins.
int PanelFixture::row_of(LoggersPanel *panel, const QString &port) const {
    const QAbstractItemModel *model = panel->table()->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->index(i, 0).data(LoggerTableModel::PortRole).toString() == port) {
            return i;
        }
    }
    return -1;
}

QString PanelFixture::cell(LoggersPanel *panel, int row, int column) const {
    const QModelIndex index = panel->table()->model()->index(row, column);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
}

QString PanelFixture::cell(LoggersPanel *panel, const QString &port, int column) const {
    const int row = row_of(panel, port);
    return row >= 0 ? cell(panel, row, column) : QStringLiteral("<no row>");
}

QRect PanelFixture::cell_rect(LoggersPanel *panel, int row, int column) const {
    return panel->table()->visualRect(panel->table()->model()->index(row, column));
}

bool PanelFixture::click_row(LoggersPanel *panel, const QString &port) {
    const int row = row_of(panel, port);
    if (row < 0) {
        return false;
    }
    // The click lands on the centre of the ID cell, in viewport coordinates as cell_rect() gives
    // them.
    QTest::mouseClick(panel->table()->viewport(), Qt::LeftButton, {},
                      cell_rect(panel, row, LoggersPanel::ColId).center());
    return true;
}

bool PanelFixture::run(LoggersPanel *panel, QPushButton *button) {
    // The spy is attached before the click, so a run that ends inside the click itself is still
    // counted.
    QSignalSpy ended(panel, &LoggersPanel::run_finished);
    QTest::mouseClick(button, Qt::LeftButton);
    return wait_until([&ended] { return ended.count() > 0; }, 120000);
}

bool PanelFixture::all_lines_closed(const QStringList &ports) const {
    // True only when a single poll finds every listed port at 0 lines; an empty list is true at
    // once.
    return wait_until(
        [&] {
            return std::all_of(ports.begin(), ports.end(),
                               [this](const QString &p) { return lines_open(p) == 0; });
        },
        30000);
}

bool PanelFixture::every_row_saved_a_block(LoggersPanel *panel) const {
    return wait_until(
        [panel] {
            // With no rows the check is true at once.
            for (const auto &row : panel->rows().rows()) {
                if (row->progress().blocks_done < 1) {
                    return false;
                }
            }
            return true;
        },
        60000);
}

// Returns the first problem found, checking in this order: file count, block count, content,
// record count, record fields.
QString PanelFixture::stopped_light_download(quint32 id, quint32 fewer_than) const {
    const QDir documents(kalvor::documents_folder());
    const QStringList files =
        documents.entryList({QStringLiteral("KalvorDrevis%1_Light_Data_*").arg(id)});
    if (files.size() != 1) {
        return QStringLiteral("%1 light data files").arg(files.size());
    }
    const QByteArray data = read_file(documents.filePath(files.first()));
    // Integer division, so a trailing part of a block is not counted; e.g. header size plus 3 *
    // 1024 + 100 bytes gives 3.
    const qint64 blocks = (data.size() - kalvor::kDataFileHeaderSize) / 1024;
    if (blocks < 1 || blocks >= fewer_than) {
        return QStringLiteral("%1 blocks").arg(blocks);
    }
    // The whole file is compared byte for byte, header included.
    if (data != expected_data_file(4, 1, static_cast<quint32>(blocks), id)) {
        return QStringLiteral("the data file is not the logger's first %1 blocks").arg(blocks);
    }
    const QStringList records =
        documents.entryList({QStringLiteral("KalvorDrevis%1_Visit_*").arg(id)});
    if (records.size() != 1) {
        return QStringLiteral("%1 records").arg(records.size());
    }
    // Only the record's first download is looked at; a missing key gives an empty string or 0,
    // which fails the checks below.
    const QJsonObject download =
        QJsonDocument::fromJson(read_file(documents.filePath(records.first())))
            .object()["downloads"]
            .toArray()[0]
            .toObject();
    // next_block is one past the blocks saved: 3 blocks saved means next_block 4.
    if (download["outcome"].toString() != QLatin1String("stopped") ||
        download["blocks_saved"].toInt() != blocks ||
        download["next_block"].toInt() != blocks + 1) {
        return QStringLiteral("the record's download: %1")
            .arg(QString::fromUtf8(QJsonDocument(download).toJson(QJsonDocument::Compact)));
    }
    return QString();
}
