// What a painter draws, read back: the texts with their left edges, and the pictures drawn, from a
// paint device that records instead of rendering.
#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QString>

#include <string>
#include <vector>

class RecordingPaintEngine : public QPaintEngine {
public:
    struct Text {
        double left;
        std::string text;
    };
    RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPath(const QPainterPath&) override {}
    // Lines and boxes are not read back (the engine's own defaults call each other without end).
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap& pixmap, const QRectF&) override { pictures.push_back(pixmap.toImage()); }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        texts.push_back({at.x(), item.text().toStdString()});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Text> texts;
    std::vector<QImage> pictures;
};

class RecordingPaintDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    // The texts in the order painted.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& t : engine.texts)
            out.push_back(t.text);
        return out;
    }
    mutable RecordingPaintEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return 1200;
        case PdmHeight: return 40;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }
};
