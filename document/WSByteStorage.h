#pragma once

#include <QByteArray>

// Storage for the large byte arrays of a document (the file read at open, a document written
// out) whose memory is made present in one request to the system instead of one page fault per
// page on first touch: on a virtual machine every first touch of a fresh page costs several
// microseconds, which for a file of a few megabytes is a noticeable share of an open or a save.
// The contents are not initialised; only the memory is made present.
class WSByteStorage
{
public:
    // A byte array of size bytes, its contents undefined, its pages present.
    static QByteArray uninitialized(qsizetype size);

    // Makes the whole pages inside [data, data + size) present and writable. Small ranges and
    // systems without the request are left to fault as usual; nothing else changes.
    static void makePresent(char* data, qsizetype size);
};
