#pragma once

#include <QString>
#include <QStringList>

// Which of Qt Quick's renderers draws the windows, decided once before the first window is made.
// Where the machine's OpenGL can only be software rasterisation (a virtual X server, a display
// reached over the network, a Wayland session without a GPU), Qt Quick's own software renderer
// draws the same views sooner and lighter than Qt's GL renderer over a software GL driver, which
// compiles its shaders with LLVM at start and keeps LLVM in memory. With a GPU, Qt's choice stays.
class WSSceneGraphBackend
{
public:
    // What the decision looks at.
    struct Machine
    {
        // The Qt platform plug-in ("xcb", "wayland", "offscreen", ...).
        QString platform;
        // The user named a renderer or a graphics API (QT_QUICK_BACKEND, QSG_RHI_BACKEND): theirs
        // is taken as it is.
        bool rendererChosenByUser = false;
        // LIBGL_ALWAYS_SOFTWARE asks every GL program for software rasterisation.
        bool softwareGlForced = false;
        // X11: the DISPLAY the application is connected to.
        QString display;
        // X11: those of DRI3, DRI2 and NV-GLX (the NVIDIA driver's own GL) the server offers.
        QStringList directRenderingExtensions;
        // Wayland: the machine has a GPU render node (/dev/dri/renderD*).
        bool renderNode = false;
    };

    // Whether GL on `machine` can only be software rasterisation, so the software renderer is
    // the better choice; false wherever the user chose, or the answer is not known.
    static bool softwareOnly(const Machine& machine);

    // The machine this process runs on: the environment, the X server's extensions (one round
    // trip) or /dev/dri. Call once the application object exists.
    static Machine probe();

    // Decides for this process and sets the software renderer where softwareOnly(probe());
    // returns whether it did. Call before the first window is made.
    static bool choose();
};
