/*
 * Shows a download in the status bar through three stages. show_started() resets the bar and the
 * line. show_progress() stores the newest figures and restarts a one-second ticker that ages them
 * between reports. show_outcome() or show_done() then hides the bar and Stop and leaves a final
 * line. detach() lifts the widgets out of a status bar before it goes, attach() places them in the
 * next one, and the destructor deletes them.
 */
#include "app/presenters/download_status.h"

#include "app/session/tool_settings.h"
#include "device/number_format.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

using kalvor::ops::DownloadProgress;

namespace {

// Settings key of the retry check box; read once in the constructor, written on every toggle.
const QString kRetryKey = QStringLiteral("download/retry_failed_block");

// The status bar keeps its own height: nothing in it may be taller than its text.
void keep_low(QWidget *w) {
    // Example: a font 13 pixels high caps the widget at 17.
    w->setMaximumHeight(w->fontMetrics().height() + 4);
}

} // namespace

DownloadStatus::DownloadStatus(QObject *parent) : QObject(parent) {
    panel = new QWidget();
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    progress_bar = new QProgressBar(panel);
    progress_bar->setObjectName(QStringLiteral("download_progress"));
    progress_bar->setTextVisible(true);
    // This download's blocks as a share (the tooltip counts them; the line beside names the
    // logger's block). Narrow, so that the line has room for its longest figures.
    progress_bar->setFormat(QStringLiteral("%p%"));
    progress_bar->setFixedWidth(50);
    keep_low(progress_bar);
    progress_bar->hide();
    line = new QLabel(panel);
    line->setObjectName(QStringLiteral("download_line"));
    // Long paths are cut at the right edge, never widen the window; the tooltip has it all.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->setMinimumWidth(1);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_folder = new QPushButton(QStringLiteral("Open folder"), panel);
    open_folder->setObjectName(QStringLiteral("download_open_folder"));
    keep_low(open_folder);
    open_folder->hide();
    layout->addWidget(progress_bar);
    layout->addWidget(line, 1);
    layout->addWidget(open_folder);

    stop = new QPushButton(QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("download_stop"));
    keep_low(stop);
    stop->hide();
    retry = new QCheckBox(QStringLiteral("Retry a failed block"));
    retry->setObjectName(QStringLiteral("download_retry"));
    keep_low(retry);
    retry->setChecked(tool_settings().value(kRetryKey, false).toBool());

    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &DownloadStatus::tick);

    connect(stop, &QPushButton::clicked, this, &DownloadStatus::stop_clicked);
    connect(open_folder, &QPushButton::clicked, this,
            [this] { emit open_folder_clicked(m_folder); });
    connect(retry, &QCheckBox::toggled, this,
            [](bool on) { tool_settings().setValue(kRetryKey, on); });
}

// Detaching first takes the widgets out of any status bar, so each is deleted here only once; the
// panel takes its progress bar, line and button with it.
DownloadStatus::~DownloadStatus() {
    detach();
    delete panel;
    delete stop;
    delete retry;
}

void DownloadStatus::attach(QStatusBar *bar) {
    detach();
    m_bar = bar;
    if (bar == nullptr) {
        return;
    }
    // Stretch 1 gives the panel the bar's free width, so its line can use it.
    bar->addWidget(panel, 1);
    bar->addPermanentWidget(stop);
    bar->addPermanentWidget(retry);
    panel->show();
    retry->show();
    // Reattached during a download, Stop comes back; otherwise it stays hidden.
    stop->setVisible(m_running);
}

void DownloadStatus::detach() {
    const QList<QWidget *> widgets = {panel, stop, retry};
    for (QWidget *w : widgets) {
        if (w == nullptr) {
            continue;
        }
        if (m_bar != nullptr) {
            m_bar->removeWidget(w);
        }
        // Out of the old status bar, so that they are not deleted with it.
        if (w->parent() != nullptr) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    m_bar = nullptr;
}

void DownloadStatus::set_line(const QString &text) {
    line->setText(text);
    line->setToolTip(text);
}

// A passing message of the status bar hides its normal widgets: the download's own line
// takes its place.
void DownloadStatus::clear_message() {
    if (m_bar != nullptr) {
        m_bar->clearMessage();
    }
}

void DownloadStatus::show_started() {
    clear_message();
    m_folder.clear();
    open_folder->hide();
    // A 0..1 range at value 0 shows 0% until the first report gives the block count.
    progress_bar->setRange(0, 1);
    progress_bar->setValue(0);
    progress_bar->show();
    stop->setEnabled(true);
    // Without a status bar Stop stays hidden, since a parentless button would show as a window of
    // its own.
    stop->setVisible(m_bar != nullptr);
    set_line(QStringLiteral("Asking the logger for its block count\u2026"));
    // Clearing the last figures keeps tick() idle and makes the first report send the started
    // note.
    m_have_progress = false;
    m_place = SensorPlace();
    set_running(true);
}

void DownloadStatus::show_progress(const DownloadProgress &p, const SensorPlace &place) {
    if (!m_running) {
        return; // a report that came after the outcome
    }
    // A total of 0 gives a 0..0 range, which Qt draws as a busy bar; done is clamped to the total
    // so the value stays in range.
    progress_bar->setRange(0, static_cast<int>(p.blocks_total));
    progress_bar->setValue(static_cast<int>(std::min(p.blocks_done, p.blocks_total)));
    const bool first = !m_have_progress;
    m_last = p;
    m_place = place;
    m_have_progress = true;
    m_since_last.start();
    m_ticker->start(); // the next tick a second after the latest figures
    if (first) {
        emit noted(started_note(p, place));
    }
    // Once Stop is pressed it is disabled and the stopping line stays; the figures are still
    // stored for the ended note.
    if (stop->isEnabled()) {
        show_figures(p, place);
    }
}

void DownloadStatus::show_figures(const DownloadProgress &p, const SensorPlace &place) {
    line->setText(running_line(p, place));
    const QString details = running_details(p, place);
    line->setToolTip(details);
    progress_bar->setToolTip(details);
}

void DownloadStatus::tick() {
    if (!m_running || !m_have_progress || !stop->isEnabled()) {
        return;
    }
    DownloadProgress p = m_last;
    SensorPlace place = m_place;
    // Example: a report with 30000 ms left, aged 2500 ms, shows 27500 ms left and 2500 ms more
    // elapsed; aged 40000 ms it shows 0, not a negative time.
    const qint64 since = m_since_last.elapsed();
    p.elapsed_ms += since;
    if (p.remaining_ms > 0) {
        p.remaining_ms = std::max<qint64>(0, p.remaining_ms - since);
    }
    // The time left for all sensors ages the same way, but only when it was computed.
    if (place.remaining_all_ms > 0) {
        place.remaining_all_ms = std::max<qint64>(0, place.remaining_all_ms - since);
    }
    show_figures(p, place);
}

void DownloadStatus::show_stopping(quint32 block) {
    stop->setEnabled(false);
    set_line(block > 0 ? QStringLiteral("Stopping after block %1\u2026").arg(block)
                       : QStringLiteral("Stopping before the first block\u2026"));
}

void DownloadStatus::show_outcome(const kalvor::ops::DownloadResult &result, quint32 start_block) {
    clear_message();
    // The ended note is sent only for a run that reported figures, with its elapsed time carried
    // forward to now.
    if (m_running && m_have_progress) {
        emit noted(ended_note(m_last, m_place, result, m_last.elapsed_ms + m_since_last.elapsed()));
    }
    progress_bar->setToolTip(QString());
    progress_bar->hide();
    stop->hide();
    stop->setEnabled(true);
    set_running(false);
    set_line(outcome_line(result, start_block));
    // Open folder appears only when a data file was made, and points at the folder holding it.
    m_folder = result.file_created
                   ? QFileInfo(QDir::fromNativeSeparators(result.native_path)).absolutePath()
                   : QString();
    open_folder->setVisible(!m_folder.isEmpty());
    emit outcome_shown(line->text());
}

void DownloadStatus::show_done(const QString &text) {
    clear_message();
    progress_bar->setToolTip(QString());
    progress_bar->hide();
    stop->hide();
    stop->setEnabled(true);
    set_running(false);
    m_folder.clear();
    open_folder->hide();
    set_line(text);
    emit outcome_shown(line->text());
}

void DownloadStatus::clear_outcome() {
    // Does nothing while a download runs, so its figures are not wiped.
    if (m_running) {
        return;
    }
    m_folder.clear();
    open_folder->hide();
    set_line(QString());
}

void DownloadStatus::set_running(bool running) {
    m_running = running;
    if (!running) {
        m_ticker->stop();
    }
    retry->setEnabled(!running);
}

bool DownloadStatus::retry_enabled() const {
    return retry->isChecked();
}

QString DownloadStatus::line_text() const {
    return line->text();
}

QString outcome_line(const kalvor::ops::DownloadResult &r, quint32 start_block) {
    if (!r.file_created) {
        return QStringLiteral("Download not started: the data file could not be created.");
    }
    const QString size = kalvor::format_bytes(static_cast<double>(r.file_bytes));
    if (!r.failed) {
        return QStringLiteral("Download finished: %1 block(s) saved, %2, %3")
            .arg(r.blocks_saved)
            .arg(size, r.native_path);
    }
    // A stop by the user takes precedence over a lost port in the wording.
    const QString how = r.stopped     ? QStringLiteral("Stopped by you")
                        : r.port_lost ? QStringLiteral("Download not finished, the port was lost")
                                      : QStringLiteral("Download not finished");
    QString text = QStringLiteral("%1: %2 block(s) saved, %3, %4.")
                       .arg(how)
                       .arg(r.blocks_saved)
                       .arg(size, r.native_path);
    // Example: started at block 100 with 20 saved and no next block reported, the hint names 120.
    // With a count of 150 it is shown, and it is left out once next passes the count, as 151
    // against 150. A count of 0 always shows it.
    const quint32 next =
        r.next_block > 0 ? r.next_block : start_block + static_cast<quint32>(r.blocks_saved);
    if (r.block_count == 0 || next <= r.block_count) {
        text += QStringLiteral(" To fetch the rest, enter %1 as Start Block.").arg(next);
    }
    return text;
}
