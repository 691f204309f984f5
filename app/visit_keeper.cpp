#include "app/visit_keeper.h"

#include "device/data_file.h"
#include "device/memory_map.h"
#include "ops/block_download.h"

#include <QDir>
#include <QFileInfo>

namespace {

using kalvor::VisitCause;
using kalvor::VisitOutcome;
using kalvor::ops::DownloadOutcome;

VisitOutcome visit_outcome(const kalvor::ops::DownloadRequest &q,
                           const kalvor::ops::DownloadResult &r) {
    switch (r.outcome) {
    case DownloadOutcome::Completed:
        return r.blocks_saved == 0 && r.block_count < q.start_block ? VisitOutcome::NoData
                                                                    : VisitOutcome::Complete;
    case DownloadOutcome::Stopped:
        return VisitOutcome::Stopped;
    default:
        return r.file_created && r.next_block > 0 ? VisitOutcome::Incomplete : VisitOutcome::Failed;
    }
}

std::optional<VisitCause> visit_cause(const kalvor::ops::DownloadRequest &q,
                                      const kalvor::ops::DownloadResult &r) {
    switch (r.outcome) {
    case DownloadOutcome::BlockFailed:
        return VisitCause::BadBlock;
    case DownloadOutcome::CountMissing:
        return VisitCause::NoCount;
    case DownloadOutcome::PortLost:
        return VisitCause::PortLost;
    case DownloadOutcome::FileFailed:
        if (!q.resume_path.isEmpty() && !r.file_created) {
            return VisitCause::FileMismatch;
        }
        return r.file_created ? VisitCause::FileWrite : VisitCause::FileCreate;
    default:
        return r.port_lost ? std::optional<VisitCause>(VisitCause::PortLost) : std::nullopt;
    }
}

} // namespace

kalvor::BlockCounts readout_counts(const kalvor::DeviceRecord &rec) {
    kalvor::BlockCounts counts;
    const std::pair<int, const kalvor::DeviceRecord::Text *> sectors[] = {
        {kalvor::SensorAcc, &rec.sensor1},
        {kalvor::SensorMag, &rec.sensor2},
        {kalvor::SensorLight, &rec.sensor4},
        {kalvor::SensorTemp, &rec.sensor5}};
    for (const auto &[sensor, text] : sectors) {
        bool ok = false;
        const quint32 n = *text ? (*text)->toUInt(&ok) : 0;
        if (ok) {
            counts[static_cast<size_t>(sensor)] =
                n / kalvor::sensor_info(sensor)->area.sectors_per_block;
        }
    }
    return counts;
}

void VisitKeeper::readout(const kalvor::DeviceRecord &rec, std::optional<quint32> logger_time,
                          const QDateTime &asked_utc, const QString &tool_version) {
    if (!rec.qv_device_vl_id) {
        return;
    }
    if (!m_visit) {
        m_visit = kalvor::start_visit(rec, logger_time, asked_utc, tool_version);
        m_file = std::make_unique<kalvor::VisitRecordFile>(
            folder.isEmpty() ? kalvor::documents_folder() : folder, *rec.qv_device_vl_id,
            asked_utc);
    } else {
        m_visit->departure = kalvor::visit_state(rec);
    }
    save();
}

void VisitKeeper::download(const kalvor::ops::DownloadRequest &q,
                           const kalvor::ops::DownloadResult &r) {
    kalvor::SensorLedger &ledger = m_ledger[static_cast<size_t>(q.sensor)];
    if (r.blocks_saved > 0) {
        ledger.blocks.add(q.start_block, q.start_block + static_cast<quint32>(r.blocks_saved) - 1);
    }
    if (r.block_count > 0 || r.outcome == DownloadOutcome::Completed) {
        ledger.count_at_download = r.block_count;
    }
    ledger.last_download_incomplete = r.failed;
    if (!m_visit) {
        return;
    }
    kalvor::VisitDownload d;
    d.time_utc = q.created_utc;
    d.sensor = q.sensor;
    if (r.block_count > 0 || r.outcome == DownloadOutcome::Completed) {
        d.block_count = r.block_count;
    }
    d.first_block = q.start_block;
    d.blocks_saved = static_cast<quint32>(r.blocks_saved);
    d.retries = r.retries;
    d.failures = r.retries + (r.outcome == DownloadOutcome::BlockFailed ? 1 : 0);
    if (r.file_created) {
        d.file = QFileInfo(QDir::fromNativeSeparators(r.native_path)).fileName();
        d.file_bytes = r.file_bytes;
    }
    d.continued = !q.resume_path.isEmpty();
    d.outcome = visit_outcome(q, r);
    if (r.failed && r.next_block > 0) {
        d.next_block = r.next_block;
    }
    d.cause = visit_cause(q, r);
    m_visit->downloads << d;
    save();
}

void VisitKeeper::erase(const QDateTime &utc, quint8 mask, bool confirmed) {
    if (!m_visit) {
        return;
    }
    m_visit->erases << kalvor::VisitErase{utc, mask, confirmed};
    save();
}

void VisitKeeper::activation(const QDateTime &utc, bool recording_on,
                             std::optional<bool> confirmed) {
    if (!m_visit) {
        return;
    }
    m_visit->activations << kalvor::VisitActivation{utc, recording_on, confirmed};
    save();
}

void VisitKeeper::config_write(const QDateTime &utc, const kalvor::VisitSettings &written,
                               std::optional<bool> confirmed) {
    if (!m_visit) {
        return;
    }
    m_visit->config_writes << kalvor::VisitConfigWrite{utc, written, confirmed};
    save();
}

void VisitKeeper::clock_setting(const QDateTime &utc, std::optional<quint32> time_set,
                                std::optional<qint64> drift_before, bool confirmed) {
    if (!m_visit) {
        return;
    }
    m_visit->clock_settings << kalvor::VisitClockSetting{utc, time_set, drift_before, confirmed};
    save();
}

void VisitKeeper::end(const QDateTime &utc) {
    if (m_visit) {
        m_visit->ended_utc = utc;
        save();
    }
    m_visit.reset();
    m_file.reset();
    m_ledger = kalvor::VisitLedger();
    m_writing = false;
    m_save_error.clear();
}

void VisitKeeper::start_writing() {
    if (!m_writing) {
        m_writing = true;
        save();
    }
}

QString VisitKeeper::path() const {
    return m_file ? m_file->path() : QString();
}

void VisitKeeper::save() {
    if (!m_writing || !m_visit || !m_file) {
        return;
    }
    const kalvor::WholeFileResult r = m_file->save(*m_visit);
    m_save_error = r.ok() ? QString() : r.path + QStringLiteral(": ") + r.reason;
}
