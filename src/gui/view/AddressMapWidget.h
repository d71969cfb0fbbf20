#pragma once
// The address map under the state panel: a strip over ROMHEAD..ROMTAIL with the records of
// the image, a lane below it with the loader region and the INT range, and a legend.

#include <QColor>
#include <QRect>
#include <QWidget>

#include "view/AddressMap.h"

class AddressMapWidget : public QWidget {
    Q_OBJECT
public:
    explicit AddressMapWidget(QWidget* parent = nullptr);

    void SetMap(const AddressMap& map, bool wideAddresses);
    const AddressMap& Map() const { return m_map; }

    // Colours that stay apart for people who cannot tell red from green (Okabe and Ito's
    // palette); records that stay off the wire are grey and hatched, whatever they hold.
    static QColor Colour(MapClass cls);
    static QColor HoleColour() { return Qt::white; }
    static QColor NotSentColour() { return {0x60, 0x60, 0x60}; }

    // The tooltip at x: the records under that pixel, or the range of the lane.
    QString ToolTipAt(const QPoint& at) const;

    // Where the strip and the range lane are painted, and the x of an address on them.
    QRect StripRect() const;
    QRect LaneRect() const;
    int XOf(int64_t address) const;
    // Where a span is painted within `band`: at least a pixel wide, the mark and the ranges
    // three, so that a single record on a large ROM still shows.
    QRect SpanRect(const MapSpan& span, const QRect& band) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The addresses under pixel column x of the strip.
    std::pair<int64_t, int64_t> AddressesAt(int x) const;
    void PaintTicks(QPainter& painter, const QRect& strip, int labelY);

    AddressMap m_map;
    bool m_wide = false;
};
