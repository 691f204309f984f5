/*
 * Tracks the window's logger visits in a map from device ID to Entry, with m_current pointing at
 * the entry of the logger connected now. readout switches or resumes entries, and end only clears
 * m_current, so every visit stays in the map for the same logger's return. start_writing and adopt
 * give a visit a saver callback that writes through the entry's file and keeps the last error. Raw
 * pointers to entries, in m_current and in those callbacks, stay valid because std::map never
 * moves its elements on insert.
 */
#include "app/visit_keeper.h"

#include "device/data_file.h"
#include "device/logger_folder.h"
#include "device/memory_map.h"

#include <algorithm>

kalvor::BlockCounts readout_counts(const kalvor::DeviceRecord &rec) {
    kalvor::BlockCounts counts;
    std::copy(rec.block_counts.begin(), rec.block_counts.end(), counts.begin());
    return counts;
}

bool VisitKeeper::readout(const kalvor::DeviceRecord &rec, std::optional<quint32> logger_time,
                          const QDateTime &asked_utc, const QString &tool_version) {
    // A read-out without an ID neither begins a visit nor changes the one under way.
    if (!rec.qv_device_vl_id) {
        return false;
    }
    const QString id = *rec.qv_device_vl_id;
    // The same logger read again only adds the read-out, so the result is false.
    if (m_current != nullptr && m_current->visit->device_id() == id) {
        m_current->visit->readout(rec, logger_time, asked_utc);
        return false;
    }
    if (m_current != nullptr) {
        m_current->visit->end(asked_utc); // another logger answers now
    }
    // operator[] creates an empty entry for a new ID; a null visit means this logger has not been
    // seen in this window.
    Entry &e = m_visits[id];
    if (!e.visit) {
        e.visit =
            std::make_unique<kalvor::ops::LoggerVisit>(rec, logger_time, asked_utc, tool_version);
        e.started_utc = asked_utc;
        // The file gets its folder as the settings are now; start_writing rebuilds it if it is
        // still unwritten when writing begins.
        e.file = std::make_unique<kalvor::VisitRecordFile>(folder_of(id, asked_utc), id, asked_utc);
    } else {
        // A logger seen earlier in this window reopens its ended visit before the new read-out is
        // added.
        e.visit->reopen();
        e.visit->readout(rec, logger_time, asked_utc);
    }
    m_current = &e;
    return true;
}

void VisitKeeper::end(const QDateTime &utc) {
    if (m_current != nullptr) {
        m_current->visit->end(utc);
    }
    // The ended visit stays in m_visits, so the next read-out of that ID resumes it.
    m_current = nullptr;
}

kalvor::ops::LoggerVisit *VisitKeeper::current() {
    return m_current != nullptr ? m_current->visit.get() : nullptr;
}

const kalvor::ops::LoggerVisit *VisitKeeper::current() const {
    return m_current != nullptr ? m_current->visit.get() : nullptr;
}

bool VisitKeeper::save(Entry &e, const kalvor::VisitRecord &record) {
    const kalvor::WholeFileResult r = e.file->save(record);
    // The error text is "path: reason" and is cleared by the next save that works.
    e.save_error = r.ok() ? QString() : r.path + QStringLiteral(": ") + r.reason;
    return r.ok();
}

void VisitKeeper::start_writing() {
    if (m_current == nullptr || m_current->writing) {
        return;
    }
    Entry *e = m_current;
    // An empty path means nothing has been written yet, so the file is rebuilt to follow changes
    // of folder or by_logger since the read-out.
    if (e->file->path().isEmpty()) {
        // Not written yet: the record goes where the visit's files go now.
        e->file = std::make_unique<kalvor::VisitRecordFile>(
            folder_of(e->visit->device_id(), e->started_utc), e->visit->device_id(),
            e->started_utc);
    }
    e->writing = true;
    // Captures the raw entry pointer, which stays valid because entries are never erased here.
    e->visit->set_saver([this, e](const kalvor::VisitRecord &record) { return save(*e, record); });
}

QString VisitKeeper::folder_of(const QString &id, const QDateTime &started_utc) const {
    // With folder empty and by_logger on, the result is <Documents>/<ID>/<day of started_utc>. If
    // even the base is empty, that empty base is returned.
    const QString base = folder.isEmpty() ? kalvor::documents_folder() : folder;
    if (!by_logger || base.isEmpty()) {
        return base;
    }
    return kalvor::logger_day_folder(base, id, started_utc);
}

QString VisitKeeper::files_folder() const {
    if (!by_logger || m_current == nullptr) {
        // Unlike folder_of, this returns `folder` as it is, so empty here still stands for the
        // Documents folder.
        return folder;
    }
    return folder_of(m_current->visit->device_id(), m_current->started_utc);
}

bool VisitKeeper::writing() const {
    return m_current != nullptr && m_current->writing;
}

QString VisitKeeper::path() const {
    return m_current != nullptr ? m_current->file->path() : QString();
}

QString VisitKeeper::save_error() const {
    return m_current != nullptr ? m_current->save_error : QString();
}

QList<int> VisitKeeper::continue_sensors() const {
    return m_current != nullptr ? m_current->continue_sensors : QList<int>();
}

void VisitKeeper::set_continue_sensors(const QList<int> &sensors) {
    if (m_current != nullptr) {
        m_current->continue_sensors = sensors;
    }
}

bool VisitKeeper::adopt(std::unique_ptr<kalvor::ops::LoggerVisit> &visit,
                        std::unique_ptr<kalvor::VisitRecordFile> &file, bool writing,
                        const QList<int> &continue_sensors) {
    // An ID already in the map is refused even when its entry is not the current one; the caller's
    // pointers are then left untouched.
    if (!visit || !file || m_visits.count(visit->device_id()) != 0) {
        return false;
    }
    Entry &e = m_visits[visit->device_id()];
    // The caller's unique_ptrs are moved from and left null only on success.
    e.visit = std::move(visit);
    e.file = std::move(file);
    e.continue_sensors = continue_sensors;
    if (writing) {
        e.writing = true;
        Entry *entry = &e;
        e.visit->set_saver(
            [this, entry](const kalvor::VisitRecord &record) { return save(*entry, record); });
    }
    return true;
}
