/*
 * Paints an AddressMap as a strip of records over the ROM, with a thinner lane of ranges beneath
 * it, tick labels and a legend, and answers tooltips from the same geometry. SetMap stores a copy
 * and schedules a repaint. paintEvent, ToolTipAt and the helpers all map addresses to pixels
 * through XOf over StripRect, and SpanRect widens tiny spans, so what a tooltip finds is what was
 * painted. Address labels take four or six hex digits, following the flag given to SetMap.
 */
#include "view/AddressMapWidget.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace {

// Pixel layout: the strip starts 4 px from the top with kMargin on both sides, and the lane sits
// kGap below it; sizeHint adds up these same heights.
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

// The background is painted in the palette's Base colour. The height stays fixed while the width
// stretches, and the mouse is tracked with no button held.
AddressMapWidget::AddressMapWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addressMap"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

QColor AddressMapWidget::Colour(MapClass cls)
{
    switch (cls) {
    case MapClass::Data: return {0x00, 0x72, 0xb2};
    case MapClass::Filler: return {0x56, 0xb4, 0xe9};
    case MapClass::Mark: return {0xd5, 0x5e, 0x00};
    case MapClass::LoaderRegion: return {0xcc, 0x79, 0xa7};
    case MapClass::IntRange: return {0xf0, 0xe4, 0x42};
    }
    // Reached only by a value outside the five classes.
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

// A linear scale in 64 bits: with first 0x8000, last 0xFFFF and a 512 px strip, 0xC000 lands at
// 0x4000 * 512 / 0x8000 = 256 px from the left, and last + 1 maps to one past the strip's right
// edge.
int AddressMapWidget::XOf(int64_t address) const
{
    const QRect strip = StripRect();
    if (m_map.Empty()) return strip.left();
    const int64_t span = static_cast<int64_t>(m_map.last) - m_map.first + 1;
    return strip.left() + static_cast<int>((address - m_map.first) * strip.width() / span);
}

QRect AddressMapWidget::SpanRect(const MapSpan& s, const QRect& band) const
{
    // The right end is the x of the byte after the span. It is widened to the least width but
    // never past the band, and x0 then moves left if the clamp took width away. A mark on the
    // strip's last address thus covers the three pixels ending at the right edge.
    const int least = s.cls == MapClass::Data || s.cls == MapClass::Filler ? 1 : 3;
    int x0 = XOf(s.first);
    int x1 = std::min(std::max(XOf(static_cast<int64_t>(s.last) + 1), x0 + least), band.right() + 1);
    x0 = std::min(x0, x1 - least);
    return {x0, band.top(), x1 - x0, band.height()};
}

QSize AddressMapWidget::sizeHint() const
{
    // Adds the strip, gap and lane, then one line of tick labels and two of legend, with small
    // paddings; 360 px is only the preferred width.
    const int line = QFontMetrics(font()).height();
    // Tick labels under the lane; the legend may take two lines on a narrow window.
    return {360, 4 + kStripHeight + kGap + kLaneHeight + 2 + line + 2 + 2 * line + 4};
}

void AddressMapWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), palette().color(QPalette::Window));
    const QRect strip = StripRect();
    const QRect lane = LaneRect();
    // The strip is filled with the hole colour first, so any address no record covers stays white.
    p.fillRect(strip, HoleColour());

    const QBrush hatch(QColor(0, 0, 0, 150), Qt::BDiagPattern);
    // Where spans share a pixel, fillers are painted over data and the mark over both: the
    // rarer kinds would vanish otherwise.
    for (MapClass cls : {MapClass::Data, MapClass::Filler, MapClass::Mark}) {
        for (const MapSpan& s : m_map.records) {
            if (s.cls != cls) continue;
            const QRect r = SpanRect(s, strip);
            // A skipped span is grey whatever its class, with the diagonal hatch laid over it.
            p.fillRect(r, s.skipped ? NotSentColour() : Colour(s.cls));
            if (s.skipped) p.fillRect(r, hatch);
        }
    }
    // The lane holds the clipped loader region and INT range in their own colours; ranges are
    // never greyed.
    for (const MapSpan& s : m_map.ranges)
        p.fillRect(SpanRect(s, lane), Colour(s.cls));
    p.setPen(palette().color(QPalette::Mid));
    // The border is drawn one pixel in, so its right and bottom edges fall inside the strip.
    p.drawRect(strip.adjusted(0, 0, -1, -1));

    const QFontMetrics fm(font());
    // This is the baseline of the text row just under the lane, shared by the tick labels and the
    // outside count.
    int y = lane.bottom() + 2 + fm.ascent();
    p.setPen(palette().color(QPalette::Text));
    if (m_map.Empty()) {
        p.drawText(strip.left(), y, QStringLiteral("no ROM range: ROMTAIL lies below ROMHEAD"));
    } else {
        PaintTicks(p, strip, y);
        if (m_map.recordsOutside > 0) {
            const QString outside = QString::fromStdString(RecordsOutsideText(m_map.recordsOutside));
            // The count is centred under the strip on a patch of window colour, which hides any
            // tick label already drawn beneath it.
            const QRect box(strip.center().x() - fm.horizontalAdvance(outside) / 2 - 2, y - fm.ascent(),
                            fm.horizontalAdvance(outside) + 4, fm.height());
            p.fillRect(box, palette().color(QPalette::Window));
            p.drawText(box.left() + 2, y, outside);
        }
    }

    const LegendEntry legend[] = {
        {QStringLiteral("data"), Colour(MapClass::Data), false},
        {QStringLiteral("filler"), Colour(MapClass::Filler), false},
        {QStringLiteral("loader mark"), Colour(MapClass::Mark), false},
        {QStringLiteral("hole"), HoleColour(), false},
        {QStringLiteral("not sent"), NotSentColour(), true},
        {QStringLiteral("lane: loader region"), Colour(MapClass::LoaderRegion), false},
        {QStringLiteral("lane: INT range"), Colour(MapClass::IntRange), false},
    };
    // The legend starts one line below the tick labels, and each swatch is a square as high as the
    // font's ascent less two.
    y += fm.height() + 2;
    int x = strip.left();
    const int box = fm.ascent() - 2;
    for (const LegendEntry& e : legend) {
        const int wide = box + 3 + fm.horizontalAdvance(e.name);
        // An entry wraps to the next line when it would pass the strip's right edge, unless it is
        // the first on its line, so an entry wider than the strip still gets a line of its own.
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

void AddressMapWidget::PaintTicks(QPainter& p, const QRect& strip, int labelY)
{
    // A tick at every page boundary where pages are wide enough to tell apart, else at every
    // n-th; labels where they do not run into each other. The ends are always labelled.
    const QFontMetrics fm(font());
    const int64_t span = static_cast<int64_t>(m_map.last) - m_map.first + 1;
    const QString firstText = Hex(m_map.first, m_wide);
    const QString lastText = Hex(m_map.last, m_wide);
    p.drawText(strip.left(), labelY, firstText);
    p.drawText(strip.right() + 1 - fm.horizontalAdvance(lastText), labelY, lastText);
    // The end labels are drawn even when no ticks can be.
    if (m_map.pageSize <= 0 || span <= 0 || strip.width() <= 0) return;
    // The step starts at one page and doubles until ticks lie at least 6 px apart. A 0x10000-byte
    // ROM on 512 px with 512-byte pages gives 4 px, so the step becomes 1024 and the ticks fall 8
    // px apart.
    int64_t step = m_map.pageSize;
    while (step * strip.width() / span < 6) step *= 2;
    // Every label is given the width of the last address's label plus 8 px. labelledUpTo and
    // labelStopsAt keep labels clear of the two end labels and of each other.
    const int labelWidth = fm.horizontalAdvance(lastText) + 8;
    int labelledUpTo = strip.left() + fm.horizontalAdvance(firstText) + 8;
    const int labelStopsAt = strip.right() + 1 - fm.horizontalAdvance(lastText) - 8;
    const QColor tick = palette().color(QPalette::Mid);
    // Ticks start at the first multiple of step above first, so a boundary at first itself gets no
    // tick.
    for (int64_t a = (m_map.first / step + 1) * step; a <= m_map.last; a += step) {
        const int x = XOf(a);
        p.setPen(tick);
        p.drawLine(x, strip.bottom() - 3, x, strip.bottom());
        const QString text = Hex(static_cast<int32_t>(a), m_wide);
        const int left = x - fm.horizontalAdvance(text) / 2;
        // A tick whose label would overlap is still drawn, only without its label.
        if (left >= labelledUpTo && left + fm.horizontalAdvance(text) <= labelStopsAt) {
            p.setPen(palette().color(QPalette::Text));
            p.drawText(left, labelY, text);
            labelledUpTo = left + labelWidth;
        }
    }
    p.setPen(palette().color(QPalette::Text));
}

std::pair<int64_t, int64_t> AddressMapWidget::AddressesAt(int x) const
{
    const QRect strip = StripRect();
    const int64_t span = static_cast<int64_t>(m_map.last) - m_map.first + 1;
    const int64_t w = std::max(strip.width(), 1);
    // Column x covers the addresses whose x, by XOf's rounding down, is x. lo rounds (x - left) *
    // span / w up, and hi is the next column's lo less one. With span 0x10000 on 512 px, column 0
    // covers first..first+127.
    const int64_t lo = m_map.first + (static_cast<int64_t>(x - strip.left()) * span + w - 1) / w;
    const int64_t hi = m_map.first + (static_cast<int64_t>(x + 1 - strip.left()) * span + w - 1) / w - 1;
    // With more pixels than addresses a column can hold none, leaving hi below lo, and the pair
    // then names the single address lo. With span 100 on 512 px, column 1 gives lo first+1 and hi
    // first+0.
    return {lo, std::max(lo, hi)};
}

QString AddressMapWidget::ToolTipAt(const QPoint& at) const
{
    if (m_map.Empty()) return {};
    const QRect strip = StripRect();
    const QRect lane = LaneRect();
    // Columns in the margins give no tooltip, in the strip and in the lane alike.
    if (at.x() < strip.left() || at.x() > strip.right()) return {};
    const auto [lo, hi] = AddressesAt(at.x());
    if (strip.contains(at)) {
        // Records drawn at least a pixel wide are found at that pixel too.
        QStringList lines;
        int more = 0;
        // The search runs over planRecords, one entry per record in plan order, rather than the
        // merged spans. Overlapping records are thus each named with their own class and send
        // state.
        for (const MapRecord& r : m_map.planRecords) {
            // Only the class matters to SpanRect's width, so the span is built with skipped false.
            const QRect drawn = SpanRect({r.first, r.last, r.cls, false}, strip);
            const bool under = (r.first <= hi && r.last >= lo) || (drawn.left() <= at.x() && at.x() <= drawn.right());
            if (!under) continue;
            // At most four records are described; the rest are only counted for the closing line.
            if (lines.size() < 4)
                lines << QString::fromStdString(DescribeMapRecord(r, m_wide));
            else
                ++more;
        }
        // A column under no record reports its first address as a hole.
        if (lines.isEmpty()) return QStringLiteral("%1: no record (hole)").arg(Hex(static_cast<int32_t>(lo), m_wide));
        if (more > 0) lines << QStringLiteral("and %1 more").arg(more);
        return lines.join(QLatin1Char('\n'));
    }
    // In the lane, the first range whose painted rect covers x answers. Ranges come loader region
    // first, so where the two overlap the loader region is named.
    if (at.y() >= lane.top() && at.y() <= lane.bottom()) {
        for (const MapSpan& s : m_map.ranges) {
            const QRect drawn = SpanRect(s, lane);
            if (drawn.left() <= at.x() && at.x() <= drawn.right())
                return QStringLiteral("%1 %2\u2013%3")
                    .arg(s.cls == MapClass::LoaderRegion ? QStringLiteral("loader region") : QStringLiteral("INT range"),
                         Hex(s.first, m_wide), Hex(s.last, m_wide));
        }
    }
    // The gap between strip and lane, and anything below the lane, has no tooltip.
    return {};
}

bool AddressMapWidget::event(QEvent* e)
{
    // Tooltip events are answered here and consumed. An empty text hides a tooltip already
    // showing, so moving off the strip and lane clears the old one.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}
