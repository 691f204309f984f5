// Busy, then done: what the window shows around an exchange with the logger that runs on the
// GUI thread, and the hints of the controls that are held off.
#include "app/window/Kalvor_Logger_com_Tool.h"

#include "app/presenters/logger_menu.h"

#include "app/presenters/download_status.h"
#include "app/session/fleet.h"
#include "app/words/clock_words.h"
#include "device/clock_offset.h"
#include "ops/port_access.h"
#include "proto/frames.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLocale>
#include <QStatusBar>
#include <QThread>
#include <QWindow>

// One exchange as the window presents it. It becomes visible with the first byte the exchange
// reads or writes (a question asked first, and answered No, leaves no trace): wait cursor,
// the message of what it does, the exchange controls disabled and the window repainted before
// the exchange blocks. Its end() drops the clicks made meanwhile, brings the controls back and
// says in the status bar what happened: `done`, or `failed` with the text of the first failure
// box shown during the exchange. Every exchange calls end() when it is over; should one be left
// without it, its destructor still gives the controls back, without handling events.
class GUI_C::Exchange {
public:
    Exchange(GUI_C *window, const QString &doing, const QString &done, const QString &failed)
        : w(window), outer(window->exchange), doing(doing), done(done), failed(failed) {
        w->exchange = this;
    }
    ~Exchange() { finish(false); }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    void begin();
    void end() { finish(true); }
    void finish(bool drop_queued_input);

    GUI_C *w;
    Exchange *outer;
    QString doing;
    QString done;
    QString failed;
    QString failure; // text of the first failure box
    // A read-out of the exchange left these settings unread (the last read-out's word).
    std::optional<QStringList> unread;
    bool started = false;
    bool finished = false;
    bool owns_busy = false;
    bool partial_said = false;             // `done` tells of the partial read-out itself
    const Ui_MainWindow *layout = nullptr; // the widgets the exchange began with
};

void GUI_C::Exchange::begin() {
    if (started) {
        return;
    }
    started = true;
    layout = w->ui.get();
    if (!w->busy) {
        owns_busy = true;
        w->busy = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(w);
        w->update_port_controls();
    }
    w->statusBar()->showMessage(doing);
    // Painted now: the exchange that follows blocks the event loop.
    w->repaint();
}

void GUI_C::Exchange::finish(bool drop_queued_input) {
    if (finished) {
        return;
    }
    finished = true;
    w->exchange = outer;
    if (!started) {
        return;
    }
    if (outer != nullptr && !failure.isEmpty() && outer->failure.isEmpty()) {
        outer->failure = failure;
    }
    w->note_readout_clock();
    if (owns_busy) {
        // Clicks and keys that arrived while the logger was talking are still queued: let
        // them reach the filter, which drops them, before the controls come back.
        if (drop_queued_input) {
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(w);
        w->busy = false;
        QApplication::restoreOverrideCursor();
        w->update_port_controls();
    }
    if (w->ui.get() != layout) {
        // The exchange ended in a disconnect: the rebuilt window starts clean, as at start-up,
        // and the box has told what failed.
        return;
    }
    QString text = done;
    if (failure.isEmpty() && unread && !unread->isEmpty() && !text.isEmpty() && !partial_said) {
        text += QStringLiteral("; the read-out that followed was partial: %1 not read")
                    .arg(unread->join(QStringLiteral(", ")));
    }
    if (!failure.isEmpty()) {
        QString reason = failure;
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text = QStringLiteral("%1: %2").arg(failed, reason.simplified());
    }
    if (text.isEmpty()) {
        w->statusBar()->clearMessage();
    } else {
        w->statusBar()->showMessage(text);
    }
}

void GUI_C::exchange_io() {
    if (QThread::currentThread() != thread()) {
        return;
    }
    download_status->clear_outcome(); // a download's outcome stays until the next exchange
    if (exchange != nullptr) {
        exchange->begin();
    }
}

void GUI_C::note_unread_settings() {
    if (exchange != nullptr) {
        exchange->unread = unread_settings;
    }
}

void GUI_C::note_exchange_failure(const QString &text) {
    if (exchange != nullptr && exchange->failure.isEmpty()) {
        exchange->failure = text;
    }
}

bool GUI_C::eventFilter(QObject *watched, QEvent *event) {
    if (busy) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            // Only the input meant for this window: a box shown meanwhile stays usable.
            if (watched->isWidgetType()) {
                if (static_cast<QWidget *>(watched)->window() == this) {
                    return true;
                }
            } else if (watched->isWindowType()) {
                if (watched == windowHandle()) {
                    return true;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString GUI_C::port_status_name() const {
    return kalvor::ops::port_location(connected_port);
}

// Pairs the logger's time of the last read-out, as read, with the PC's time when it was asked.
void GUI_C::note_readout_clock() {
    if (!readout_asked_at.has_value()) {
        return;
    }
    const QDateTime asked = *readout_asked_at;
    logger_menu->readout(asked);
    const std::optional<quint32> device = readout_device_time;
    readout_asked_at.reset();
    readout_device_time.reset();
    if (!device.has_value()) {
        return;
    }
    readout_clock = kalvor::clock_offset(*device, asked.toUTC().toSecsSinceEpoch());
}

void GUI_C::read_out_reporting() {
    const QString port = port_status_name();
    Exchange exchange(this, QStringLiteral("Reading the logger's parameters on %1…").arg(port),
                      QStringLiteral("Parameters read from %1").arg(port),
                      QStringLiteral("Reading the logger's parameters on %1 failed").arg(port));
    readout_device_time.reset();
    const bool read = Read_config();
    const bool had_clock = readout_asked_at.has_value() && readout_device_time.has_value();
    note_readout_clock();
    if (read && !unread_settings.isEmpty()) {
        exchange.done = QStringLiteral("Parameters read from %1, partly: %2 not read")
                            .arg(port, unread_settings.join(QStringLiteral(", ")));
        exchange.partial_said = true;
    }
    if (read && had_clock) {
        exchange.done += QStringLiteral(". ") + kalvor::logger_clock_sentence(*readout_clock);
    }
    exchange.end();
}

void GUI_C::write_config_reporting() {
    const QString port = port_status_name();
    Exchange exchange(this, QStringLiteral("Writing the configuration on %1…").arg(port),
                      QStringLiteral("Configuration written"),
                      QStringLiteral("Writing the configuration on %1 failed").arg(port));
    Write_config();
    exchange.end();
}

void GUI_C::start_stop_reporting() {
    recording_reporting(ui->ss_logger->text() == QLatin1String("Activate Drevis"));
}

void GUI_C::recording_reporting(bool activate) {
    const QString port = port_status_name();
    Exchange exchange(this,
                      (activate ? QStringLiteral("Starting the recording on %1…")
                                : QStringLiteral("Stopping the recording on %1…"))
                          .arg(port),
                      activate ? QStringLiteral("Recording started")
                               : QStringLiteral("Recording stopped"),
                      (activate ? QStringLiteral("Starting the recording on %1 failed")
                                : QStringLiteral("Stopping the recording on %1 failed"))
                          .arg(port));
    switch_recording(activate);
    exchange.end();
}

void GUI_C::set_time_reporting() {
    const QString port = port_status_name();
    Exchange exchange(this, QStringLiteral("Setting the clock on %1…").arg(port), QString(),
                      QStringLiteral("Setting the clock on %1 failed").arg(port));
    note_readout_clock();
    const std::optional<qint64> before = readout_clock;
    info_file_written.clear();
    info_file_failure.clear();
    clock_sent.reset();
    set_time_gen_info();

    // The information file is written only after the logger took the time.
    const bool file_tried = !info_file_written.isEmpty() || !info_file_failure.isEmpty();
    if ((!exchange.failure.isEmpty() && !file_tried) || !clock_sent.has_value()) {
        exchange.end();
        return;
    }
    const QDateTime sent = *clock_sent;
    exchange.failure.clear();
    QString text =
        QStringLiteral("Clock set to %1 UTC")
            .arg(QLocale::c().toString(sent.toUTC(), QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    if (before.has_value()) {
        text += QStringLiteral("; it was %1").arg(kalvor::clock_offset_words(*before));
    }
    if (!info_file_written.isEmpty()) {
        text += QStringLiteral(". Information file written: %1").arg(info_file_written);
    } else if (!info_file_failure.isEmpty()) {
        QString reason = info_file_failure;
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += QStringLiteral(". Information file not written: %1").arg(reason.simplified());
    }
    exchange.done = text;
    exchange.end();
}

void GUI_C::erase_reporting(void (GUI_C::*erase)(), const QString &what) {
    const QString port = port_status_name();
    Exchange exchange(this, QStringLiteral("Erasing %1 on %2…").arg(what, port),
                      QStringLiteral("%1 erased").arg(what),
                      QStringLiteral("Erasing %1 on %2 failed").arg(what, port));
    (this->*erase)();
    exchange.end();
}

// Says why each control that can be held off is held off now; an enabled control has no hint.
void GUI_C::update_disabled_hints() {
    const bool connected = is_connected() && session().is_open();
    const auto hint = [](QWidget *w, const QString &why) {
        w->setToolTip(w->isEnabled() ? QString() : why);
    };
    QString port_why;
    if (download_running()) {
        port_why = QStringLiteral("A download is running");
    } else if (busy) {
        port_why = QStringLiteral("Waiting for the logger to answer");
    } else if (!connected) {
        port_why = QStringLiteral("Connect to a logger first");
    }
    hint(ui->Connect_Disconnect, port_why);
    hint(ui->R, port_why);
    hint(ui->Port, port_why);
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->sc_rc, ui->button_set_time_gen_info, ui->ss_logger, ui->erase_acc_data_button,
             ui->erase_mag_data_button, ui->erase_light_data_button,
             ui->erase_temperature_data_button, ui->erase_all_data_button}) {
        hint(w, port_why);
    }
    const QString read_why =
        port_why.isEmpty() ? QStringLiteral("Read the logger's parameters first") : port_why;
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->read_acc_data_button, ui->read_mag_data_button, ui->read_Light_data_button,
             ui->read_temperature_data_button}) {
        hint(w, read_why);
    }
    QString config_why = port_why;
    if (config_why.isEmpty() && !unread_settings.isEmpty()) {
        config_why = QStringLiteral("Not read from the logger: %1. Press Reload to read every "
                                    "setting before writing the configuration")
                         .arg(unread_settings.join(QStringLiteral(", ")));
    } else if (config_why.isEmpty()) {
        config_why = QStringLiteral("Change a setting first");
    }
    hint(ui->update_config, config_why);
    const QString one_rate = QStringLiteral("Only 1 Hz is available for this sensor");
    hint(ui->s_r_l, one_rate);
    hint(ui->s_r_t, one_rate);
    // The rate and range boxes follow their sensor's ON/OFF box.
    const QString acc_off = QStringLiteral("Switch the accelerometer on (ON/OFF) first");
    const QString mag_off = QStringLiteral("Switch the magnetometer on (ON/OFF) first");
    const bool acc_on = ui->on_off_a->currentIndex() == 1;
    const bool mag_on = ui->on_off_m->currentIndex() == 1;
    ui->s_r_a->setToolTip(acc_on ? QString() : acc_off);
    ui->r_r_a->setToolTip(acc_on ? QString() : acc_off);
    ui->s_r_m->setToolTip(mag_on ? QString() : mag_off);
    ui->r_r_m->setToolTip(mag_on ? QString() : mag_off);
}
