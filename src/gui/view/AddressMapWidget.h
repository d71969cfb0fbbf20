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

    static QColor Colour(MapClass cls);
    static QColor HoleColour() { return Qt::white; }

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

private:
    AddressMap m_map;
    bool m_wide = false;
};
