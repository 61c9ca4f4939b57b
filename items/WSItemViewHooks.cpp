/*
 * Keeps the two view-layer callbacks in file-local pointers that install overwrites. keepOwnership
 * and textDocument forward to them when they are set, and otherwise do nothing or return null.
 */
#include "WSItemViewHooks.h"

#include <QTextDocument>

namespace {
// Plain pointers, constant-initialised: the view layer may install them while the program loads.
WSItemViewHooks::KeepOwnership s_keepOwnership = nullptr;
WSItemViewHooks::TextDocumentOf s_textDocumentOf = nullptr;
} // namespace

void WSItemViewHooks::install(KeepOwnership keepOwnership, TextDocumentOf textDocumentOf)
{
    s_keepOwnership = keepOwnership;
    s_textDocumentOf = textDocumentOf;
}

void WSItemViewHooks::keepOwnership(QObject* object)
{
    if (object && s_keepOwnership)
        s_keepOwnership(object);
}

QTextDocument* WSItemViewHooks::textDocument(QObject* handle)
{
    if (!handle)
        return nullptr;
    // A handle that already is a document needs no view layer, so this answer works even before
    // install has run.
    if (auto* document = qobject_cast<QTextDocument*>(handle))
        return document;
    return s_textDocumentOf ? s_textDocumentOf(handle) : nullptr;
}
