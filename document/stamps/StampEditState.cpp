/*
 * Implements the snapshot handling and edit reset of the stamp state; a snapshot pairs the given
 * bytes with the flags current when it is taken.
 */
#include "stamps/StampEditState.h"

void StampEditState::takeSnapshot(const QByteArray& bytes)
{
    m_snapshot.active = true;
    m_snapshot.bytes = bytes;
    m_snapshot.flags = flags;
}

StampEditState::Snapshot StampEditState::takeBackSnapshot()
{
    Snapshot snapshot = m_snapshot;
    m_snapshot = Snapshot();
    return snapshot;
}

void StampEditState::resetEdits()
{
    // Kept across the reset, so an agreed removal of the file's own watermark still stands.
    const bool deleteOriginWater = flags.deleteOriginWater;
    flags = Flags();
    flags.deleteOriginWater = deleteOriginWater;
    headerFooter = nullptr;
    m_snapshot = Snapshot();
    probed = false;
}
