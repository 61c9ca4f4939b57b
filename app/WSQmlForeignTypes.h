#pragma once

// The C++ types the views import as module "ZIDed", declared for the QML type registrar. The
// classes live in layers without Qt Qml (document, items) or in other libraries than this one,
// so they are named here rather than in their own headers. From these declarations the build
// generates the registration code and the module's type description (ZIDed/*.qmltypes), which
// qmllint reads to check the views against the real properties and methods.

#include "PdfImageItem.h"
#include "WSAnnotShapeItem.h"
#include "WSAnnotBarState.h"
#include "WSAnnotListEditor.h"
#include "WSAnnotListModel.h"
#include "WSAppRequestRouter.h"
#include "WSAppSettings.h"
#include "WSBottomBarState.h"
#include "WSCommandState.h"
#include "WSCreateFlow.h"
#include "WSDocument.h"
#include "WSFileDialogHelper.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSFontManager.h"
#include "WSFormModel.h"
#include "WSGestureGeometryQml.h"
#include "WSGesturePreview.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "WSLoginSession.h"
#include "WSMenuBarState.h"
#include "WSMergeListModel.h"
#include "WSMessageBox.h"
#include "WSMupdfManager.h"
#include "WSOpenFlow.h"
#include "WSNetworkManager.h"
#include "WSPageGesture.h"
#include "WSReaderMode.h"
#include "WSReaderState.h"
#include "WSStampSliceWriter.h"
#include "WSRecentFilesModel.h"
#include "WSRightBarState.h"
#include "WSScreenManager.h"
#include "WSSignData.h"
#include "WSSignScan.h"
#include "WSSignTemplateModel.h"
#include "WSSignType.h"
#include "WSTextFormat.h"
#include "WSTabListModel.h"
#include "WSTextBoxLayout.h"
#include "WSUpdateManager.h"
#include "WSUser.h"
#include "WSUserModel.h"
#include "WSUtil.h"
#include "stamps/WSWaterMarkModel.h"
#include "WSWindowManager.h"
#include "ZIDedPageLayout.h"

#include <QJSEngine>
#include <QtQml/qqmlregistration.h>

#include <QQmlEngine>

namespace WSQmlForeign {
// A process-wide service handed to every engine: the engine must not delete it with itself.
template <typename T>
T* keptByCpp(T* object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}
} // namespace WSQmlForeign

// Types the views create.
struct WSSignDataForeign
{
    Q_GADGET
    QML_FOREIGN(WSSignData)
    QML_NAMED_ELEMENT(WSSignData)
};
struct WSSignTypeForeign
{
    Q_GADGET
    QML_FOREIGN(WSSignType)
    QML_NAMED_ELEMENT(WSSignType)
};
struct WSFormModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSFormModel)
    QML_NAMED_ELEMENT(WSFormModel)
};
struct WSWaterMarkModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSWaterMarkModel)
    QML_NAMED_ELEMENT(WSWaterMarkModel)
};
struct WSHeaderFooterSetModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSHeaderFooterSetModel)
    QML_NAMED_ELEMENT(WSHeaderFooterSetModel)
};
struct PdfImageItemForeign
{
    Q_GADGET
    QML_FOREIGN(PdfImageItem)
    QML_NAMED_ELEMENT(PdfImageItem)
};
struct WSAnnotShapeItemForeign
{
    Q_GADGET
    QML_FOREIGN(WSAnnotShapeItem)
    QML_NAMED_ELEMENT(WSAnnotShapeItem)
};
// The rows of the home page.
struct WSRecentFilesModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSRecentFilesModel)
    QML_NAMED_ELEMENT(WSRecentFilesModel)
};
struct WSAnnotListModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSAnnotListModel)
    QML_NAMED_ELEMENT(WSAnnotListModel)
};
struct WSAnnotListEditorForeign
{
    Q_GADGET
    QML_FOREIGN(WSAnnotListEditor)
    QML_NAMED_ELEMENT(WSAnnotListEditor)
};
// Geometry helper of the continuous page view.
struct ZIDedPageLayoutForeign
{
    Q_GADGET
    QML_FOREIGN(ZIDedPageLayout)
    QML_NAMED_ELEMENT(ZIDedPageLayout)
};
// The header/footer and watermark windows' writes, a slice of pages per turn.
struct WSStampSliceWriterForeign
{
    Q_GADGET
    QML_FOREIGN(WSStampSliceWriter)
    QML_NAMED_ELEMENT(WSStampSliceWriter)
};
// The annotation tool bar's buttons and what its picks write.
struct WSAnnotBarStateForeign
{
    Q_GADGET
    QML_FOREIGN(WSAnnotBarState)
    QML_NAMED_ELEMENT(WSAnnotBarState)
};
// What the bar under the page view shows.
struct WSBottomBarStateForeign
{
    Q_GADGET
    QML_FOREIGN(WSBottomBarState)
    QML_NAMED_ELEMENT(WSBottomBarState)
};
// The right side bar's choices.
struct WSRightBarStateForeign
{
    Q_GADGET
    QML_FOREIGN(WSRightBarState)
    QML_NAMED_ELEMENT(WSRightBarState)
};
// The reader's commands and enable rules, and what its mode asks of the page view.
struct WSReaderStateForeign
{
    Q_GADGET
    QML_FOREIGN(WSReaderState)
    QML_NAMED_ELEMENT(WSReaderState)
};
struct WSReaderModeForeign
{
    Q_GADGET
    QML_FOREIGN(WSReaderMode)
    QML_NAMED_ELEMENT(WSReaderMode)
};
// The text format panel's selection and picks.
struct WSTextFormatForeign
{
    Q_GADGET
    QML_FOREIGN(WSTextFormat)
    QML_NAMED_ELEMENT(WSTextFormat)
};
// The gestures of one page row, and the preview they draw.
struct WSGesturePreviewForeign
{
    Q_GADGET
    QML_FOREIGN(WSGesturePreview)
    QML_NAMED_ELEMENT(WSGesturePreview)
};
struct WSPageGestureForeign
{
    Q_GADGET
    QML_FOREIGN(WSPageGesture)
    QML_NAMED_ELEMENT(WSPageGesture)
};

// A window's flows that make new documents, and the merge page's rows.
struct WSCreateFlowForeign
{
    Q_GADGET
    QML_FOREIGN(WSCreateFlow)
    QML_NAMED_ELEMENT(WSCreateFlow)
};
struct WSMergeListModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSMergeListModel)
    QML_NAMED_ELEMENT(WSMergeListModel)
    QML_UNCREATABLE("WSMergeListModel is a WSCreateFlow's fileMergeModel")
};

// How a text box typed on the page is laid out for its text.
struct WSTextBoxLayoutForeign
{
    Q_GADGET
    QML_FOREIGN(WSTextBoxLayout)
    QML_NAMED_ELEMENT(WSTextBoxLayout)
};
// One sign-in through the browser.
struct WSLoginSessionForeign
{
    Q_GADGET
    QML_FOREIGN(WSLoginSession)
    QML_NAMED_ELEMENT(WSLoginSession)
};
// The phone-scan exchange of a new signature.
struct WSSignScanForeign
{
    Q_GADGET
    QML_FOREIGN(WSSignScan)
    QML_NAMED_ELEMENT(WSSignScan)
};
// The account's signature templates, for the picker and the preferences page.
struct WSSignTemplateModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSSignTemplateModel)
    QML_NAMED_ELEMENT(WSSignTemplateModel)
};

// The tabs of a main window, and the flow that opens files into them.
struct WSOpenFlowForeign
{
    Q_GADGET
    QML_FOREIGN(WSOpenFlow)
    QML_NAMED_ELEMENT(WSOpenFlow)
};
struct WSTabListModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSTabListModel)
    QML_NAMED_ELEMENT(WSTabListModel)
};
struct WSMenuBarStateForeign
{
    Q_GADGET
    QML_FOREIGN(WSMenuBarState)
    QML_NAMED_ELEMENT(WSMenuBarState)
};

// Types the views only receive.
struct WSDocumentForeign
{
    Q_GADGET
    QML_FOREIGN(WSDocument)
    QML_NAMED_ELEMENT(WSDocument)
    QML_UNCREATABLE("WSDocument is obtained from WSMupdfManager.addDocument")
};
struct WSUserModelForeign
{
    Q_GADGET
    QML_FOREIGN(WSUserModel)
    QML_NAMED_ELEMENT(WSUserModel)
    QML_UNCREATABLE("Accessed via WSAppSettings.user")
};

// The process-wide services, one object shared by every engine.
struct WSMupdfManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSMupdfManager)
    QML_NAMED_ELEMENT(WSMupdfManager)
    QML_SINGLETON
public:
    static WSMupdfManager* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSMupdfManager::instance()); }
};
// The font catalogue is built by the first call, before the first window: one fontconfig listing.
struct WSFontManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSFontManager)
    QML_NAMED_ELEMENT(WSFontManager)
    QML_SINGLETON
public:
    static WSFontManager* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSFontManager::instance()); }
};
// Opens the recent-files database.
struct WSFileStorageManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSFileStorageManager)
    QML_NAMED_ELEMENT(WSFileStorageManager)
    QML_SINGLETON
public:
    static WSFileStorageManager* create(QQmlEngine*, QJSEngine*)
    {
        return WSQmlForeign::keptByCpp(WSFileStorageManager::instance());
    }
};
struct WSNetworkManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSNetworkManager)
    QML_NAMED_ELEMENT(WSNetworkManager)
    QML_SINGLETON
public:
    static WSNetworkManager* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSNetworkManager::instance()); }
};
struct WSFileHelperForeign
{
    Q_GADGET
    QML_FOREIGN(WSFileHelper)
    QML_NAMED_ELEMENT(WSFileHelper)
    QML_SINGLETON
public:
    static WSFileHelper* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSFileHelper::instance()); }
};
struct WSUtilForeign
{
    Q_GADGET
    QML_FOREIGN(WSUtil)
    QML_NAMED_ELEMENT(WSUtil)
    QML_SINGLETON
public:
    static WSUtil* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSUtil::instance()); }
};
struct WSAppSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(WSAppSettings)
    QML_NAMED_ELEMENT(WSAppSettings)
    QML_SINGLETON
public:
    static WSAppSettings* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSAppSettings::instance()); }
};
struct WSUserForeign
{
    Q_GADGET
    QML_FOREIGN(WSUser)
    QML_NAMED_ELEMENT(WSUser)
    QML_SINGLETON
public:
    static WSUser* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSUser::instance()); }
};
// The menu bars' helpers: application-wide requests answered by one window, file dialogs.
struct WSAppRequestRouterForeign
{
    Q_GADGET
    QML_FOREIGN(WSAppRequestRouter)
    QML_NAMED_ELEMENT(WSAppRequestRouter)
    QML_SINGLETON
public:
    static WSAppRequestRouter* create(QQmlEngine*, QJSEngine*)
    {
        return WSQmlForeign::keptByCpp(WSAppRequestRouter::instance());
    }
};
struct WSCommandStateForeign
{
    Q_GADGET
    QML_FOREIGN(WSCommandState)
    QML_NAMED_ELEMENT(WSCommandState)
    QML_SINGLETON
public:
    static WSCommandState* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(WSCommandState::instance()); }
};
struct WSFileDialogHelperForeign
{
    Q_GADGET
    QML_FOREIGN(WSFileDialogHelper)
    QML_NAMED_ELEMENT(WSFileDialogHelper)
    QML_SINGLETON
public:
    static WSFileDialogHelper* create(QQmlEngine*, QJSEngine*)
    {
        return WSQmlForeign::keptByCpp(WSFileDialogHelper::instance());
    }
};
// Shape geometry of the drag previews, the same code that places the item.
struct WSGestureGeometryForeign
{
    Q_GADGET
    QML_FOREIGN(WSGestureGeometryQml)
    QML_NAMED_ELEMENT(WSGestureGeometry)
    QML_SINGLETON
public:
    static WSGestureGeometryQml* create(QQmlEngine*, QJSEngine*)
    {
        return WSQmlForeign::keptByCpp(WSGestureGeometryQml::instance());
    }
};
// The update manager is the program's (or a test's): WSQmlTypes::registerAll hands it over.
struct WSUpdateManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSUpdateManager)
    QML_NAMED_ELEMENT(WSUpdateManager)
    QML_SINGLETON
public:
    static inline WSUpdateManager* s_instance = nullptr;
    static WSUpdateManager* create(QQmlEngine*, QJSEngine*) { return WSQmlForeign::keptByCpp(s_instance); }
};

// Services of one engine: each engine has its own.
struct WSMessageBoxForeign
{
    Q_GADGET
    QML_FOREIGN(WSMessageBox)
    QML_NAMED_ELEMENT(WSMessageBox)
    QML_SINGLETON
public:
    static WSMessageBox* create(QQmlEngine*, QJSEngine*) { return new WSMessageBox; }
};
struct WSScreenManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSScreenManager)
    QML_NAMED_ELEMENT(WSScreenManager)
    QML_SINGLETON
public:
    static WSScreenManager* create(QQmlEngine*, QJSEngine*) { return new WSScreenManager; }
};
// The window manager the program (or a test) made for the engine; one of the engine's own when
// nobody did.
struct WSWindowManagerForeign
{
    Q_GADGET
    QML_FOREIGN(WSWindowManager)
    QML_NAMED_ELEMENT(WSWindowManager)
    QML_SINGLETON
public:
    static WSWindowManager* create(QQmlEngine* engine, QJSEngine*)
    {
        WSWindowManager* manager = WSWindowManager::forEngine(engine);
        return WSQmlForeign::keptByCpp(manager ? manager : new WSWindowManager(engine, engine));
    }
};
