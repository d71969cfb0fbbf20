#include "view/AddressMapWidget.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kMargin = 8;
constexpr int kStripHeight = 22;
constexpr int kLaneHeight = 7;
constexpr int kGap = 2;

QString Hex(int32_t value, bool wide) { return QString::fromStdString(FormatAddress(value, wide)); }

struct LegendEntry {
    QString name;
    QColor colour;
    bool hatched;
};

}  // namespace

AddressMapWidget::AddressMapWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addressMap"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor AddressMapWidget::Colour(MapClass cls)
{
    switch (cls) {
    case MapClass::Data: return {0x2e, 0x6d, 0xb4};
    case MapClass::Filler: return {0x8f, 0xd1, 0x8f};
    case MapClass::Mark: return {0xd7, 0x26, 0x3d};
    case MapClass::LoaderRegion: return {0x7b, 0x3f, 0xa0};
    case MapClass::IntRange: return {0xe6, 0x9a, 0x28};
    }
    return Qt::black;
}

void AddressMapWidget::SetMap(const AddressMap& map, bool wideAddresses)
{
    m_map = map;
    m_wide = wideAddresses;
    update();
}

QRect AddressMapWidget::StripRect() const { return {kMargin, 4, width() - 2 * kMargin, kStripHeight}; }

QRect AddressMapWidget::LaneRect() const
{
    const QRect strip = StripRect();
    return {strip.left(), strip.bottom() + 1 + kGap, strip.width(), kLaneHeight};
}

int AddressMapWidget::XOf(int64_t address) const
{
    const QRect strip = StripRect();
    if (m_map.Empty()) return strip.left();
    const int64_t span = static_cast<int64_t>(m_map.last) - m_map.first + 1;
    return strip.left() + static_cast<int>((address - m_map.first) * strip.width() / span);
}

QRect AddressMapWidget::SpanRect(const MapSpan& s, const QRect& band) const
{
    const int least = s.cls == MapClass::Data || s.cls == MapClass::Filler ? 1 : 3;
    int x0 = XOf(s.first);
    int x1 = std::min(std::max(XOf(static_cast<int64_t>(s.last) + 1), x0 + least), band.right() + 1);
    x0 = std::min(x0, x1 - least);
    return {x0, band.top(), x1 - x0, band.height()};
}

QSize AddressMapWidget::sizeHint() const
{
    const int line = QFontMetrics(font()).height();
    // The legend may take two lines on a narrow window.
    return {360, 4 + kStripHeight + kGap + kLaneHeight + 2 + line + 2 + 2 * line + 4};
}

void AddressMapWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), palette().color(QPalette::Window));
    const QRect strip = StripRect();
    const QRect lane = LaneRect();
    p.fillRect(strip, HoleColour());

    const QBrush hatch(QColor(0, 0, 0, 150), Qt::BDiagPattern);
    // Where spans share a pixel, fillers are painted over data and the mark over both: the
    // rarer kinds would vanish otherwise.
    for (MapClass cls : {MapClass::Data, MapClass::Filler, MapClass::Mark}) {
        for (const MapSpan& s : m_map.records) {
            if (s.cls != cls) continue;
            const QRect r = SpanRect(s, strip);
            p.fillRect(r, Colour(s.cls));
            if (s.skipped) p.fillRect(r, hatch);
        }
    }
    for (const MapSpan& s : m_map.ranges)
        p.fillRect(SpanRect(s, lane), Colour(s.cls));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(strip.adjusted(0, 0, -1, -1));

    const QFontMetrics fm(font());
    int y = lane.bottom() + 2 + fm.ascent();
    p.setPen(palette().color(QPalette::Text));
    if (m_map.Empty()) {
        p.drawText(strip.left(), y, QStringLiteral("no ROM range: ROMTAIL lies below ROMHEAD"));
    } else {
        p.drawText(strip.left(), y, Hex(m_map.first, m_wide));
        const QString last = Hex(m_map.last, m_wide);
        p.drawText(strip.right() + 1 - fm.horizontalAdvance(last), y, last);
        if (m_map.recordsOutside > 0) {
            const QString outside = QStringLiteral("%1 records outside").arg(m_map.recordsOutside);
            p.drawText(strip.center().x() - fm.horizontalAdvance(outside) / 2, y, outside);
        }
    }

    const LegendEntry legend[] = {
        {QStringLiteral("data"), Colour(MapClass::Data), false},
        {QStringLiteral("filler"), Colour(MapClass::Filler), false},
        {QStringLiteral("loader mark"), Colour(MapClass::Mark), false},
        {QStringLiteral("loader region"), Colour(MapClass::LoaderRegion), false},
        {QStringLiteral("INT range"), Colour(MapClass::IntRange), false},
        {QStringLiteral("hole"), HoleColour(), false},
        {QStringLiteral("not sent"), Colour(MapClass::Data), true},
    };
    y += fm.height() + 2;
    int x = strip.left();
    const int box = fm.ascent() - 2;
    for (const LegendEntry& e : legend) {
        const int wide = box + 3 + fm.horizontalAdvance(e.name);
        if (x > strip.left() && x + wide > strip.right()) {
            x = strip.left();
            y += fm.height();
        }
        const QRect swatch(x, y - box, box, box);
        p.fillRect(swatch, e.colour);
        if (e.hatched) p.fillRect(swatch, hatch);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(x + box + 3, y, e.name);
        x += wide + 10;
    }
}
