#pragma once

#include <QObject>

// Carrier of the two enumerations the whole reader shares: the kind of an on-page item and the
// reader's interaction mode. QML reaches them as WSSignType.TextData, WSSignType.Normal, ...
class WSSignType : public QObject
{
    Q_OBJECT

public:
    explicit WSSignType(QObject* parent = nullptr);

    // Kind of an item. 0 marks a record no creator has filled in yet; 3 to 13 are PDF annotations.
    enum Type {
        TextData = 1,
        ImageData = 2,
        AnnotData = 3,
        AnnotRectData = 4,
        AnnotCircleData = 5,
        AnnotFreeTextData = 6,
        AnnotLineData = 7,
        AnnotArrowLineData = 8,
        AnnotCloudData = 9,
        AnnotDuobianData = 10,
        AnnotLinesData = 11,
        AnnotDrawData = 12,
        AnnotHighlightData = 13,
        CropData = 14
    };
    Q_ENUM(Type)

    // What a gesture on a page does.
    enum ReaderState {
        Normal = 1,
        EditText = 2,
        EditImage = 3,
        InsertSign = 4,
        EditDraw = 5,
        Annoting = 6,
        AnnotHighLight = 7,
        AnnotDraw = 8,
        AnnotErase = 9,
        AnnotRect = 10,
        AnnotCircle = 11,
        AnnotText = 12,
        AnnotFreeText = 13,
        AnnotLine = 14,
        AnnotArrowLine = 15,
        EditCrop = 16
    };
    Q_ENUM(ReaderState)

    // Kinds that are written as PDF annotations.
    static bool isAnnotation(int type) { return type >= AnnotData && type <= AnnotHighlightData; }
};
