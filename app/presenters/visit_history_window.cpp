/*
 * Reads a folder of visit records on a worker thread and shows what they say. read_visit_history
 * walks the record files, puts files it cannot use in a skipped list and passes each parsed visit
 * to a FleetHistory, which returns per-logger summaries, attention flags and plot points.
 * VisitHistoryWindow runs that reading in a QThread that shares only a cancel flag and a result
 * object with it. When the thread finishes, show_reading fills the attention table, the skipped
 * line and the logger box, and show_logger rebuilds the three plots and the figures line for the
 * chosen logger. Table selection, the logger box and Read again all lead back to these methods,
 * and show_visit_history keeps one window per folder under its owner.
 */
#include "app/presenters/visit_history_window.h"
#include "app/window/window_fit.h"

#include "proto/frames.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
using namespace QtCharts;
#endif

using namespace kalvor;

namespace {

// `v` with `decimals` decimals at most, trailing zeros left out: 3.38, 3, -0.136.
QString figure(double v, int decimals) {
    // Rounds at the wanted precision first, e.g. figure(3.3800001, 2): scale 100, round(338.00001)
    // is 338, giving 3.38.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(v * scale) / scale;
    // A value such as -0.0001 at 2 decimals rounds to -0.0, which equals 0.0; storing +0.0 keeps
    // the text from becoming "-0.00" and then "-0".
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0"
    }
    // The C locale always writes '.' as the decimal point, which the trimming below depends on.
    QString text = QLocale::c().toString(rounded, 'f', decimals);
    // Trimming only happens after a '.', so a 0-decimal "100" keeps its zeros; "3.00" becomes "3."
    // and then "3".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

QString sensor_name(int sensor) {
    // An unknown sensor number gives a null info and so an empty name, which then leaves a gap in
    // the reason and command texts.
    const SensorInfo *info = sensor_info(sensor);
    return info ? QString::fromLatin1(info->name) : QString();
}

QString utc_text(const QDateTime &utc) {
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("yyyy-MM-dd hh:mm")) +
           QStringLiteral(" UTC");
}

// The short label for the Flag column; a value outside the listed cases gives an empty cell.
QString flag_words(AttentionFlag flag) {
    switch (flag) {
    case AttentionFlag::BatteryLow:
        return QStringLiteral("Battery low");
    case AttentionFlag::ClockDrift:
        return QStringLiteral("Clock drifts");
    case AttentionFlag::ClockStopped:
        return QStringLiteral("Clock stopped");
    case AttentionFlag::NotRecording:
        return QStringLiteral("Not recording");
    case AttentionFlag::IncompleteDownload:
        return QStringLiteral("Download incomplete");
    case AttentionFlag::NoNewData:
        return QStringLiteral("No new data");
    case AttentionFlag::VisitCutShort:
        return QStringLiteral("Visit cut short");
    }
    return QString();
}

// The Reason column's sentence. For ClockDrift the sign picks the word, e.g. value -1.234 with a
// 1.0 limit reads "The clock loses 1.23 s a day …, more than 1 s."
QString reason_words(const Attention &a, const HistoryLimits &limits) {
    const QString sensor = sensor_name(a.sensor);
    switch (a.flag) {
    case AttentionFlag::BatteryLow:
        return QStringLiteral("Battery at %1 V at the last visit, below %2 V.")
            .arg(QLocale::c().toString(a.value, 'f', 2),
                 QLocale::c().toString(limits.battery_low_v, 'f', 2));
    case AttentionFlag::ClockDrift:
        return QStringLiteral("The clock %1 %2 s a day since it was last set, more than %3 s.")
            .arg(a.value > 0 ? QStringLiteral("gains") : QStringLiteral("loses"),
                 figure(std::fabs(a.value), 2), figure(limits.drift_max_s_per_day, 2));
    case AttentionFlag::ClockStopped:
        return QStringLiteral("The logger's clock does not run.");
    case AttentionFlag::NotRecording:
        return QStringLiteral("Left in Standby: it records nothing.");
    case AttentionFlag::IncompleteDownload:
        return QStringLiteral("%1 was not downloaded whole at the last visit; the rest begins at "
                              "block %2.")
            .arg(sensor)
            .arg(a.start_block);
    case AttentionFlag::NoNewData:
        return QStringLiteral("%1 is switched on but recorded no block in the %2 days between "
                              "the last two visits.")
            .arg(sensor, figure(a.value, 1));
    case AttentionFlag::VisitCutShort:
        return QStringLiteral("The last visit's record ends before the visit did.");
    }
    return QString();
}

// The What to do column; the download command carries the sensor and start block, so only PORT is
// left to fill in.
QString what_to_do(const Attention &a) {
    const QString sensor = sensor_name(a.sensor);
    switch (a.flag) {
    case AttentionFlag::BatteryLow:
        return QStringLiteral("Check the battery before the logger goes out again.");
    case AttentionFlag::ClockDrift:
        return QStringLiteral("Set the clock at the next visit (Set Time and Generate Info file).");
    case AttentionFlag::ClockStopped:
        return QStringLiteral("Set the clock and read the logger again: its time must move.");
    case AttentionFlag::NotRecording:
        return QStringLiteral("Start recording: Activate/Deactivate Drevis, or "
                              "kalvor-cli start --port PORT");
    case AttentionFlag::IncompleteDownload:
        return QStringLiteral("kalvor-cli download %1 --start-block %2 --port PORT")
            .arg(sensor)
            .arg(a.start_block);
    case AttentionFlag::NoNewData:
        return QStringLiteral("Check the %1 sensor's settings at the next visit.").arg(sensor);
    case AttentionFlag::VisitCutShort:
        return QStringLiteral("Connect the logger again and check what it was left as.");
    }
    return QString();
}

// Text after a skipped file's name. Broken shows the key at fault when the parser named one, and
// Unreadable shows the system's error text stored in `key`.
QString skip_words(const HistorySkipped &s) {
    switch (s.why) {
    case HistorySkip::NotRecord:
        return QStringLiteral("not a visit record");
    case HistorySkip::Broken:
        return s.key.isEmpty() ? QStringLiteral("a broken visit record (not whole JSON)")
                               : QStringLiteral("a broken visit record (%1)").arg(s.key);
    case HistorySkip::NewerFormat:
        return QStringLiteral("a visit record of a later format");
    case HistorySkip::NoId:
        return QStringLiteral("a visit record without the logger's ID");
    case HistorySkip::NoTime:
        return QStringLiteral("a visit record without the time of its first read-out");
    case HistorySkip::TooLarge:
        return QStringLiteral("too large for a visit record");
    case HistorySkip::Unreadable:
        return QStringLiteral("it cannot be read (%1)").arg(s.key);
    }
    return QString();
}

// Used only for parses that are not a Record, so the Record case never really reaches the
// NotRecord fallback.
HistorySkip skip_of(HistoryParse status) {
    switch (status) {
    case HistoryParse::Broken:
        return HistorySkip::Broken;
    case HistoryParse::NewerFormat:
        return HistorySkip::NewerFormat;
    case HistoryParse::NoId:
        return HistorySkip::NoId;
    case HistoryParse::NoTime:
        return HistorySkip::NoTime;
    case HistoryParse::NotRecord:
    case HistoryParse::Record:
        break;
    }
    return HistorySkip::NotRecord;
}

// Plot x values are milliseconds since the epoch, the same unit fill_plot turns back into
// QDateTime for the date axis.
qreal msecs(const QDateTime &utc) {
    return static_cast<qreal>(utc.toMSecsSinceEpoch());
}

// A small plot over the visits' times: a date axis below, a value axis on the left.
QChartView *new_plot(const QString &name, const QString &title, QWidget *parent) {
    auto *chart = new QChart();
    chart->setTitle(title);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setVisible(false);
    // The view takes the chart, so the chart goes with the view and needs no deleting here.
    auto *view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(240, 200);
    return view;
}

// Puts the series into the plot with axes that hold all their points (a day either side
// when they all lie at one time; a little room above and below the values).
void fill_plot(QChartView *view, const QList<QLineSeries *> &series) {
    QChart *chart = view->chart();
    // removeAllSeries deletes the previous series. Removed axes come back to the caller and are
    // deleted in the loop so each refill does not leak them.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    qreal x_low = 0;
    qreal x_high = 0;
    qreal y_low = 0;
    qreal y_high = 0;
    // The first point seeds all four bounds. With no points they stay 0, giving a two-day range
    // around the epoch and a y range of 0 to 0.1.
    bool any = false;
    for (QLineSeries *s : series) {
        for (int i = 0; i < s->count(); ++i) {
            const QPointF p = s->at(i);
            if (!any) {
                x_low = x_high = p.x();
                y_low = y_high = p.y();
                any = true;
            }
            x_low = std::min(x_low, p.x());
            x_high = std::max(x_high, p.x());
            y_low = std::min(y_low, p.y());
            y_high = std::max(y_high, p.y());
        }
    }
    const qreal day = 86400.0 * 1000.0;
    // Example: a single visit at time T gives T minus one day to T plus one day, so the point sits
    // mid-plot on an axis with width. Any spread under a day is widened the same way.
    if (x_high - x_low < day) {
        x_low -= day;
        x_high += day;
    }
    // Room is 10% of the spread, e.g. 3.2 to 3.6 V gives 0.04 and a range of 3.16 to 3.64. A flat
    // 3.4 gives 0.34, and a flat 0 gives 0.1.
    const qreal room =
        y_high > y_low ? (y_high - y_low) * 0.1 : std::max(std::fabs(y_high), 1.0) * 0.1;
    auto *x = new QDateTimeAxis();
    x->setFormat(QStringLiteral("yyyy-MM-dd"));
    x->setTickCount(3);
    x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x_low), Qt::UTC),
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x_high), Qt::UTC));
    auto *y = new QValueAxis();
    // Counts and volts never fall below 0: no room is made under a 0.
    y->setRange(y_low >= 0 && y_low - room < 0 ? 0.0 : y_low - room, y_high + room);
    // May widen the range again so the ticks fall on round values.
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QLineSeries *s : series) {
        s->setPointsVisible(true);
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // Only the blocks plot gets several series, one per sensor, so only it shows a legend.
    chart->legend()->setVisible(series.size() > 1);
}

} // namespace

// Runs on the reading thread and touches no widget; everything it needs comes in as arguments.
HistoryReading read_visit_history(const QString &folder, const HistoryLimits &limits,
                                  const std::atomic<bool> &cancel,
                                  const QStringList &open_records) {
    // A record is known by its file, however its path is written.
    QStringList open;
    for (const QString &path : open_records) {
        // canonicalFilePath is empty for a file that does not exist, so such open records are
        // dropped and never mark a visit.
        const QString file = QFileInfo(path).canonicalFilePath();
        if (!file.isEmpty()) {
            open << file;
        }
    }
    HistoryReading r;
    // An empty or missing folder returns at once with folder_found false and nothing else filled
    // in.
    r.folder_found = !folder.isEmpty() && QFileInfo(folder).isDir();
    if (!r.folder_found) {
        return r;
    }
    FleetHistory fleet(true);
    for_each_history_record_file({folder}, [&](const QString &path) {
        // Returning false stops the walk. The flag is checked before each file, so a cancel ends
        // after the current file and the summaries below are built from what was read so far.
        if (cancel) {
            return false;
        }
        QFile file(path);
        // Size is checked by path before opening, so an oversized file is never read into memory.
        if (file.size() > kLargestVisitRecord) {
            r.skipped.append({path, HistorySkip::TooLarge, QString()});
            return true;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            r.skipped.append({path, HistorySkip::Unreadable, file.errorString()});
            return true;
        }
        HistoryParseResult parsed = parse_history_visit(file.readAll(), path);
        if (parsed.status != HistoryParse::Record) {
            r.skipped.append({path, skip_of(parsed.status), parsed.key});
            return true;
        }
        // A visit counts as under way when its file's canonical path is among the open records,
        // whatever form the caller's paths took.
        parsed.visit.in_progress =
            !open.isEmpty() && open.contains(QFileInfo(path).canonicalFilePath());
        fleet.add(std::move(parsed.visit));
        return true;
    });
    // Attention flags are worked out against `limits`. Points are stored per logger id for the
    // plots.
    r.loggers = fleet.loggers(limits);
    for (const LoggerHistory &h : r.loggers) {
        r.points[h.id] = fleet.points(h.id);
    }
    r.visits = fleet.visit_count();
    return r;
}

VisitHistoryWindow::VisitHistoryWindow(const QString &folder, QWidget *parent,
                                       OpenRecords open_records)
    : QWidget(parent, Qt::Window), m_folder(folder), m_open_records(std::move(open_records)),
      m_cancel(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("visit_history_window"));
    setWindowTitle(QStringLiteral("Visit history"));
    auto *layout = new QVBoxLayout(this);

    auto *where = new QLabel(
        QStringLiteral("Visit records in %1").arg(QDir::toNativeSeparators(folder)), this);
    where->setObjectName(QStringLiteral("history_folder"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("history_state"));
    layout->addWidget(m_state);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("history_attention"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Logger"), QStringLiteral("Flag"),
                                        QStringLiteral("Reason"), QStringLiteral("What to do")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(true);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    m_skipped = new QLabel(this);
    m_skipped->setObjectName(QStringLiteral("history_skipped"));
    m_skipped->setWordWrap(true);
    m_skipped->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_skipped->hide();
    layout->addWidget(m_skipped);

    auto *choice = new QHBoxLayout();
    auto *logger_label = new QLabel(QStringLiteral("Logger"), this);
    m_logger = new QComboBox(this);
    m_logger->setObjectName(QStringLiteral("history_logger"));
    logger_label->setBuddy(m_logger);
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("history_figures"));
    m_figures->setWordWrap(true);
    choice->addWidget(logger_label);
    choice->addWidget(m_logger);
    choice->addWidget(m_figures, 1);
    layout->addLayout(choice);

    auto *plots = new QHBoxLayout();
    m_voltage = new_plot(QStringLiteral("history_voltage"), QStringLiteral("Battery (V)"), this);
    m_offset = new_plot(QStringLiteral("history_offset"),
                        QStringLiteral("Clock ahead of the PC (s)"), this);
    m_blocks =
        new_plot(QStringLiteral("history_blocks"), QStringLiteral("Blocks on arrival"), this);
    plots->addWidget(m_voltage);
    plots->addWidget(m_offset);
    plots->addWidget(m_blocks);
    layout->addLayout(plots, 1);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_reload = new QPushButton(QStringLiteral("Read again"), this);
    m_reload->setObjectName(QStringLiteral("history_reload"));
    buttons->addWidget(m_reload);
    layout->addLayout(buttons);

    connect(m_reload, &QPushButton::clicked, this, [this] { read(); });
    connect(m_logger, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { show_logger(index); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem *> items = m_table->selectedItems();
        if (!items.isEmpty()) {
            choose_logger(items.first()->data(Qt::UserRole).toUInt());
        }
    });
    // The designed size, or what the screen leaves of it with the window's frame around it
    // (known from the platform window on, where the platform tells it before showing).
    QSize size(960, 640);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        (void)winId();
        const QMargins frame =
            windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        // Fits the designed 960×640 plus the frame into the primary screen's free area.
        size = kalvor::fitted_window_size(size, screen->availableGeometry(), frame);
    }
    // The layout's minimum wins over the fitted size, even if that is larger than the screen.
    resize(size.expandedTo(minimumSizeHint()));
    read();
}

VisitHistoryWindow::~VisitHistoryWindow() {
    // Setting cancel and waiting ensures the thread has stopped writing into its result before the
    // window goes. The queued finished handler will not run for a destroyed window, so the thread
    // is deleted here.
    if (m_thread != nullptr) {
        *m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

void VisitHistoryWindow::read() {
    // Only one reading runs at a time; a call while one runs does nothing.
    if (m_thread != nullptr) {
        return;
    }
    m_state->setText(QStringLiteral("Reading the visit records\u2026"));
    m_reload->setEnabled(false);
    auto result = std::make_shared<HistoryReading>();
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    const QString folder = m_folder;
    // The open records are asked now, on the GUI thread. The lambda captures only copies and
    // shared pointers, never `this`.
    const QStringList open = m_open_records ? m_open_records() : QStringList();
    m_thread = QThread::create([result, cancel, folder, open] {
        *result = read_visit_history(folder, HistoryLimits(), *cancel, open);
    });
    // `finished` is emitted from the thread and handled queued on this window's thread.
    // deleteLater is used because the thread is the sender, and m_thread is cleared first so
    // reading() is false by the time read_done is emitted.
    connect(m_thread, &QThread::finished, this, [this, result] {
        m_thread->deleteLater();
        m_thread = nullptr;
        m_reload->setEnabled(true);
        show_reading(*result);
        emit read_done();
    });
    m_thread->start();
}

void VisitHistoryWindow::show_reading(const HistoryReading &r) {
    // The chosen logger's id is saved before the box is refilled so the choice survives a reread;
    // it is 0 when the box is empty.
    const quint32 chosen = m_logger->currentIndex() >= 0 ? m_logger->currentData().toUInt() : 0;
    // show_logger indexes m_reading.loggers with the box's index; this holds because the box is
    // filled from r.loggers in the same order.
    m_reading = r;
    const HistoryLimits limits;
    if (!r.folder_found) {
        m_state->setText(QStringLiteral("The folder was not found."));
    } else if (r.loggers.isEmpty()) {
        m_state->setText(QStringLiteral("No visit records in this folder."));
    } else {
        int attention = 0;
        for (const LoggerHistory &h : r.loggers) {
            // Counts loggers with any flag, not the flags themselves.
            attention += h.attention.isEmpty() ? 0 : 1;
        }
        m_state->setText(QStringLiteral("%1 visit(s) of %2 logger(s); %3 need(s) attention.")
                             .arg(r.visits)
                             .arg(r.loggers.size())
                             .arg(attention));
    }

    m_table->setRowCount(0);
    for (const LoggerHistory &h : r.loggers) {
        for (const Attention &a : h.attention) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            const QStringList cells{QString::number(h.id), flag_words(a.flag),
                                    reason_words(a, limits), what_to_do(a)};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                // Each cell carries the logger id, so selecting any row chooses that logger in the
                // box.
                item->setData(Qt::UserRole, h.id);
                item->setToolTip(cells[c]);
                m_table->setItem(row, c, item);
            }
        }
        // An open visit adds its own row after that logger's flags, with an empty What to do cell.
        if (h.visit_under_way) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            const QStringList cells{
                QString::number(h.id), QStringLiteral("Visit under way"),
                QStringLiteral("The visit goes on now: its record ends when the logger is "
                               "disconnected."),
                QString()};
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                item->setData(Qt::UserRole, h.id);
                item->setToolTip(cells[c]);
                m_table->setItem(row, c, item);
            }
        }
    }
    m_table->resizeRowsToContents();

    QStringList skipped;
    for (const HistorySkipped &s : r.skipped) {
        skipped << QStringLiteral("%1: %2").arg(QFileInfo(s.path).fileName(), skip_words(s));
    }
    // The label joins names with "; " and the tooltip puts one per line; both stay hidden when
    // nothing was skipped.
    m_skipped->setText(QStringLiteral("Not read: %1").arg(skipped.join(QStringLiteral("; "))));
    m_skipped->setToolTip(skipped.join(QLatin1Char('\n')));
    m_skipped->setVisible(!skipped.isEmpty());

    {
        // Blocked so that clearing and refilling the box does not call show_logger with indices
        // that no longer match; show_logger is called once at the end instead.
        const QSignalBlocker quiet(m_logger);
        m_logger->clear();
        for (const LoggerHistory &h : r.loggers) {
            m_logger->addItem(QString::number(h.id), h.id);
        }
    }
    // The logger chosen before, else the first that needs attention, else the last visited.
    int index = m_logger->findData(chosen);
    // The first table row's logger is the first logger with a flag or an open visit.
    if (index < 0 && m_table->rowCount() > 0) {
        index = m_logger->findData(m_table->item(0, 0)->data(Qt::UserRole));
    }
    // With no loggers this leaves -1, so show_logger shows empty plots and clears the figures.
    if (index < 0) {
        index = m_logger->count() - 1;
    }
    {
        const QSignalBlocker quiet(m_logger);
        m_logger->setCurrentIndex(index);
    }
    show_logger(index);
}

// setCurrentIndex is not blocked here, so a change of index reaches show_logger through
// currentIndexChanged. Choosing the logger already shown changes nothing.
void VisitHistoryWindow::choose_logger(quint32 id) {
    const int index = m_logger->findData(id);
    if (index >= 0) {
        m_logger->setCurrentIndex(index);
    }
}

void VisitHistoryWindow::show_logger(int index) {
    // Any index outside the reading, including -1, leads to empty plots and an empty figures line.
    const LoggerHistory *h =
        index >= 0 && index < m_reading.loggers.size() ? &m_reading.loggers.at(index) : nullptr;
    QList<HistoryPoint> points;
    if (h != nullptr) {
        const auto it = m_reading.points.find(h->id);
        if (it != m_reading.points.end()) {
            points = it->second;
        }
    }
    // New series are made on each call; fill_plot deletes the old ones and the chart takes the new
    // ones.
    auto *voltage = new QLineSeries();
    voltage->setName(QStringLiteral("Battery (V)"));
    auto *offset = new QLineSeries();
    offset->setName(QStringLiteral("Clock ahead of the PC (s)"));
    QList<QLineSeries *> blocks;
    for (const int sensor : kHistorySensors) {
        auto *s = new QLineSeries();
        s->setName(sensor_name(sensor));
        blocks << s;
    }
    for (const HistoryPoint &p : points) {
        const qreal x = msecs(p.arrived_utc);
        if (p.voltage_v) {
            voltage->append(x, *p.voltage_v);
        }
        if (p.offset_s) {
            offset->append(x, static_cast<qreal>(*p.offset_s));
        }
        // blocks is indexed by the same position s as arrival_counts, and each sensor's series is
        // built in kHistorySensors order.
        for (std::size_t s = 0; s < kHistorySensorCount; ++s) {
            // A missing value is left out of its series rather than plotted as 0.
            if (p.arrival_counts[s]) {
                blocks[static_cast<int>(s)]->append(x, static_cast<qreal>(*p.arrival_counts[s]));
            }
        }
    }
    fill_plot(m_voltage, {voltage});
    fill_plot(m_offset, {offset});
    fill_plot(m_blocks, blocks);

    if (h == nullptr) {
        m_figures->clear();
        return;
    }
    QStringList parts;
    parts << QStringLiteral("%1 visit(s), the last %2")
                 .arg(h->visits)
                 .arg(utc_text(h->last_visit_utc));
    if (h->voltage_v) {
        QString battery = QStringLiteral("battery %1 V").arg(figure(*h->voltage_v, 2));
        // The 30-day change uses 3 decimals, e.g. -0.0125 gives "(-0.013 V in 30 days)"; anything
        // under 0.0005 in size shows as 0.
        if (h->voltage_change_v_per_30d) {
            battery +=
                QStringLiteral(" (%1 V in 30 days)").arg(figure(*h->voltage_change_v_per_30d, 3));
        }
        parts << battery;
    }
    if (h->drift_s_per_day) {
        parts << QStringLiteral("clock %1 %2 s a day")
                     .arg(*h->drift_s_per_day >= 0 ? QStringLiteral("gains")
                                                   : QStringLiteral("loses"),
                          figure(std::fabs(*h->drift_s_per_day), 2));
    }
    m_figures->setText(parts.join(QStringLiteral("; ")));
}

VisitHistoryWindow *show_visit_history(QWidget *owner, const QString &folder,
                                       VisitHistoryWindow::OpenRecords open_records) {
    // Windows are matched by the exact folder string among the owner's children. The found one
    // gets the new open-records source and is reread, though read() does nothing while a reading
    // runs.
    for (VisitHistoryWindow *open : owner->findChildren<VisitHistoryWindow *>()) {
        if (open->folder() == folder) {
            open->set_open_records(std::move(open_records));
            open->read();
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto *window = new VisitHistoryWindow(folder, owner, std::move(open_records));
    // A closed window is deleted, and its destructor cancels and waits for any reading still
    // running.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}
