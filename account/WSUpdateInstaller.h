#pragma once

#include <QString>
#include <QStringList>

// Installs an update bundle (a .tar.gz of an installed tree, as `cmake --install` lays it out)
// over an install prefix that other programs may share (~/.local, /usr/local).
//
// `cmake --install` writes a manifest of the files it installed; an update replaces exactly those
// files and the bundle's own, and nothing else in the prefix. The bundle is unpacked into a
// private staging folder inside the prefix first (regular files and folders only, modes masked,
// size capped), then every file is swapped in by rename with the old one kept aside, and put back
// when any step fails.
class WSUpdateInstaller
{
public:
    struct Result
    {
        bool ok = false;
        QString message; // Chinese, for the update window; empty on success
    };

    // Where the manifest lives, relative to the prefix.
    static QString manifestName();
    // The manifest's relative paths; empty (and *ok false) when it is missing or not valid.
    static QStringList readManifest(const QString& root, bool* ok = nullptr);

    // Why the tree at root cannot be updated in place (a distribution package, no manifest, files
    // or folders not ours or not writable); empty when it can.
    static QString blockedReason(const QString& root);

    // Unpacks bundle into dest (an empty folder): regular files and folders only, at most
    // maxBytes in all; *files gets the relative paths of the files written.
    static Result unpack(const QString& bundle, const QString& dest, qint64 maxBytes, QStringList* files);

    // The whole update: checks, unpacks (at most ten times the bundle and no more than the free
    // space), swaps the files in, writes the new manifest. On failure the prefix is as it was.
    static Result install(const QString& bundle, const QString& root);

    // A path from a manifest or a bundle as a clean relative path ("" when it is not one: absolute,
    // "..", control characters).
    static QString cleanRelativePath(const QString& path);
};
