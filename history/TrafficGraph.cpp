#include "TrafficGraph.h"

#include "LineHistory.h"

#include <QEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korval {

namespace {

constexpr qint64 Span = TLineHistory::SampleSpanMs;
constexpr qint64 TimeTickMs = 2 * 60 * 1000;
constexpr int TimeTicks = int(Span / TimeTickMs);

constexpr int DashOn = 5; // a dash and its gap, in pixels along the line
constexpr int DashPeriod = 8;
constexpr int HatchPeriod = 6;

// The legend: samples of the lines and of the shades, each with its text.
constexpr int LineSwatchWidth = 22;
constexpr int BoxSwatchWidth = 14;
constexpr int LegendSwatchesWidth = 2 * LineSwatchWidth + 2 * BoxSwatchWidth;
constexpr int LegendTextSpace = 5 + 14; // before and after a text

// An RGB32 image written pixel by pixel: the plots' background, spans,
// grid and lines, without a painter.
class TRaster
{
public:
    explicit TRaster(QImage &image)
        : FBits(reinterpret_cast<QRgb *>(image.bits()))
        , FStride(image.bytesPerLine() / 4)
        , FWidth(image.width())
        , FHeight(image.height())
    {
    }

    void Set(int x, int y, QRgb c)
    {
        if (unsigned(x) < unsigned(FWidth) && unsigned(y) < unsigned(FHeight))
            FBits[y * FStride + x] = c;
    }
    // Every row alike: one colour per column.
    void Rows(const std::vector<QRgb> &columns)
    {
        for (int y = 0; y < FHeight; ++y)
            std::copy_n(columns.begin(), std::min<qsizetype>(FWidth, qsizetype(columns.size())), FBits + y * FStride);
    }
    void Row(int y, QRgb c)
    {
        if (unsigned(y) < unsigned(FHeight))
            std::fill_n(FBits + y * FStride, FWidth, c);
    }
    // Rows top to bottom of column x, both included.
    void Vertical(int x, int top, int bottom, QRgb c)
    {
        if (unsigned(x) >= unsigned(FWidth))
            return;
        bottom = std::min(bottom, FHeight - 1);
        for (QRgb *p = FBits + std::max(top, 0) * FStride + x, *end = FBits + bottom * FStride + x; p <= end;
             p += FStride)
            *p = c;
    }
    void Column(int x, QRgb c)
    {
        Vertical(x, 0, FHeight - 1, c);
    }
    // Rising diagonals across columns x0..x1.
    void Hatch(int x0, int x1, QRgb c)
    {
        for (int y = 0; y < FHeight; ++y)
            for (int x = x0 + (HatchPeriod - (x0 + y) % HatchPeriod) % HatchPeriod; x <= x1; x += HatchPeriod)
                Set(x, y, c);
    }
    // Every pixel of a steep segment set, so a jump shows whole. Thin is
    // one pixel wide, dashed counting its dashes along the line; thick adds
    // the pixels right of and above each.
    enum TStroke { Thin, Dashed, Thick };
    void Polyline(const std::vector<QPoint> &points, QRgb c, TStroke stroke)
    {
        int phase = 0; // along a dashed line
        // Column x from y0 towards y1, both included.
        const auto span = [&](int x, int y0, int y1) {
            if (stroke == Dashed) {
                const int step = y1 >= y0 ? 1 : -1;
                for (int y = y0;; y += step) {
                    if (phase < DashOn)
                        Set(x, y, c);
                    if (++phase == DashPeriod)
                        phase = 0;
                    if (y == y1)
                        break;
                }
                return;
            }
            const int top = std::min(y0, y1) - (stroke == Thick ? 1 : 0);
            const int bottom = std::max(y0, y1);
            Vertical(x, top, bottom, c);
            if (stroke == Thick)
                Vertical(x + 1, top, bottom, c);
        };
        // A column takes the rows from where the line enters it up to, not
        // including, where it enters the next.
        const auto columnSpan = [&](int x, int y0, int y1) { span(x, y0, y1 == y0 ? y0 : y1 > y0 ? y1 - 1 : y1 + 1); };
        for (std::size_t i = 1; i < points.size(); ++i) {
            const QPoint a = points[i - 1], b = points[i];
            const int dx = b.x() - a.x(), dy = b.y() - a.y();
            const int columns = std::abs(dx);
            if (columns == 0) {
                columnSpan(a.x(), a.y(), b.y());
                continue;
            }
            const int step = dx > 0 ? 1 : -1;
            for (int k = 0; k < columns; ++k)
                columnSpan(a.x() + k * step, a.y() + RoundDiv(dy * k, columns),
                           a.y() + RoundDiv(dy * (k + 1), columns));
        }
        if (!points.empty())
            span(points.back().x(), points.back().y(), points.back().y());
    }

private:
    static int RoundDiv(int num, int den)
    {
        return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
    }

    QRgb *FBits;
    qsizetype FStride;
    int FWidth, FHeight;
};

// The row of a share of the scale, 0 to 1, in a plot of height h: inside
// its frame, so that neither nothing nor the top of the scale hides in it.
int RowOf(double share, int h)
{
    return (h - 2) - int(share * (h - 3) + 0.5);
}

// Shaded spans: connecting, online, or nothing.
TChannelState Shade(TChannelState state)
{
    return state.InUse() ? state : TChannelState();
}

} // namespace

TTrafficGraph::TTrafficGraph(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel painted here: nothing below needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    PrepareTexts();
}

void TTrafficGraph::SetHistory(const TLineHistory *history)
{
    if (FHistory)
        disconnect(FHistory, nullptr, this, nullptr);
    FHistory = history;
    if (FHistory)
        connect(FHistory, &TLineHistory::SampleAdded, this, &TTrafficGraph::SampleArrived);
    update();
}

QSize TTrafficGraph::sizeHint() const
{
    return {600, 280};
}

QSize TTrafficGraph::minimumSizeHint() const
{
    // The legend in one line beside a scale of four digits.
    int legend = LegendSwatchesWidth;
    for (const TLabel &label : FLegendTexts)
        legend += LegendTextSpace + label.Width;
    const int axis = std::max(FUnit.Width, fontMetrics().horizontalAdvance(QStringLiteral("0000"))) + 8;
    return {6 + axis + legend + 12, 6 * FLine + 60};
}

TTrafficGraph::TScale TTrafficGraph::ScaleFor(double max)
{
    if (!(max > 0) || !std::isfinite(max))
        return {};
    // At most four steps of 1, 2 or 5 times a power of ten.
    const double raw = max / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
    TScale scale;
    scale.Step = step;
    // The small allowance keeps a max that is itself a tick from getting one more.
    scale.Top = std::max(1.0, std::ceil(max / step - 1e-9)) * step;
    scale.Decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    return scale;
}

void TTrafficGraph::SampleArrived()
{
    // A window that is hidden, closed to the tray or minimised paints nothing;
    // showing it again paints it whole.
    if (!isVisible() || window()->isMinimized())
        return;
    const TChange change = FitScales(Newest() - Span);
    if (!FArranged || change == TChange::Layout)
        update();
    else
        update(change == TChange::Labels ? FLayout.Data : FLayout.Plots);
}

void TTrafficGraph::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    update();
}

void TTrafficGraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FArranged = false;
}

void TTrafficGraph::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        PrepareTexts();
        updateGeometry(); // the legend's width is the least width
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

TTrafficGraph::TLabel TTrafficGraph::Label(const QString &text) const
{
    TLabel label;
    label.Text.setTextFormat(Qt::PlainText);
    label.Text.setText(text);
    label.Text.prepare(QTransform(), font());
    label.Width = fontMetrics().horizontalAdvance(text);
    return label;
}

void TTrafficGraph::PrepareTexts()
{
    FLine = fontMetrics().height();
    FTitles = {Label(tr("Channel 1")), Label(tr("Channel 2"))};
    FUnit = Label(tr("cps"));
    FLegendTexts = {Label(tr("received (solid)")), Label(tr("sent (dashed)")), Label(tr("connecting (hatched)")),
                    Label(tr("online"))};
    FTimeLabels.clear();
    for (int k = TimeTicks; k > 0; --k)
        FTimeLabels.push_back(Label(tr("−%1 min").arg(k * TimeTickMs / 60000)));
    FTimeLabels.push_back(Label(tr("now")));
    for (TPlot &plot : FPlots)
        plot.Labels.clear(); // made anew at the next paint
    FArranged = false;

    FHatchSwatch = QImage(BoxSwatchWidth, std::max(1, FLine - 4), QImage::Format_RGB32);
    FHatchSwatch.fill(ConnectingRgb);
    TRaster(FHatchSwatch).Hatch(0, FHatchSwatch.width() - 1, HatchRgb);
}

qint64 TTrafficGraph::Newest() const
{
    // Time runs to the newest sample of either channel, so both plots share it.
    qint64 now = 0;
    if (FHistory)
        for (int channel : {0, 1})
            if (!FHistory->Samples(channel).empty())
                now = std::max(now, FHistory->Samples(channel).back().Time);
    return now;
}

TTrafficGraph::TChange TTrafficGraph::FitScales(qint64 from)
{
    TChange change = TChange::None;
    const QLocale locale;
    for (int channel : {0, 1}) {
        double max = 0;
        if (FHistory)
            for (const TTrafficSample &s : FHistory->Samples(channel))
                if (s.Time >= from) {
                    if (std::isfinite(s.Received))
                        max = std::max(max, double(s.Received));
                    if (std::isfinite(s.Sent))
                        max = std::max(max, double(s.Sent));
                }
        TPlot &plot = FPlots[std::size_t(channel)];
        const TScale scale = ScaleFor(max);
        if (!plot.Labels.empty() && scale.Top == plot.Scale.Top && scale.Step == plot.Scale.Step)
            continue;
        plot.Scale = scale;
        plot.Labels.clear();
        change = TChange::Labels;
        const int steps = int(std::lround(scale.Top / scale.Step));
        for (int i = 0; i <= steps; ++i)
            plot.Labels.push_back(Label(locale.toString(i * scale.Step, 'f', scale.Decimals)));
    }
    int axisWidth = FUnit.Width;
    for (const TPlot &plot : FPlots)
        for (const TLabel &label : plot.Labels)
            axisWidth = std::max(axisWidth, label.Width);
    axisWidth += 8;
    if (axisWidth == FLayout.AxisWidth)
        return change;
    FLayout.AxisWidth = axisWidth;
    FArranged = false;
    return TChange::Layout;
}

void TTrafficGraph::Arrange()
{
    TLayout &l = FLayout;
    const QRect area = rect().adjusted(6, 4, -12, -4);
    l.AxisLeft = area.left();
    const int left = area.left() + l.AxisWidth;
    const int width = area.right() - left + 1;
    l.Legend = QRect(left, area.top(), width, FLine);

    const int top = area.top() + FLine + 6;
    const int bottom = area.bottom() - FLine - 2; // the time labels below
    const int gap = 6;
    const int blockHeight = (bottom - top - gap) / 2;
    for (int channel : {0, 1}) {
        const int blockTop = top + channel * (blockHeight + gap);
        l.Title[channel] = QRect(area.left(), blockTop, area.width(), FLine);
        // The top label of the scale stands half a line above the plot: it
        // keeps clear of the unit in the title row.
        const int plotTop = blockTop + FLine + FLine / 2 + 2;
        l.Plot[channel] = QRect(left, plotTop, width, blockTop + blockHeight - plotTop);
    }
    l.TimesTop = l.Plot[1].bottom() + 2;
    // The scale's labels stand half a line beyond the plots' edges, beside
    // the time labels.
    l.Plots = QRegion(l.Plot[0]).united(l.Plot[1]);
    l.Data = QRegion(QRect(QPoint(area.left(), l.Title[0].top()), l.Plot[1].bottomRight()))
                 .united(QRect(QPoint(area.left(), l.Title[0].top()),
                               QPoint(left - 1, l.Plot[1].bottom() + FLine / 2 + 1)));
    FArranged = true;
}

void TTrafficGraph::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRegion &dirty = event->region();
    const qint64 from = Newest() - Span;
    const TChange change = FitScales(from);
    if (change == TChange::Layout || !FArranged) {
        Arrange();
        // A new layout moves what lies outside the part asked for too.
        if (!QRegion(rect()).subtracted(dirty).isEmpty())
            update();
    } else if (change == TChange::Labels && !FLayout.Data.subtracted(dirty).isEmpty()) {
        update(FLayout.Data);
    }
    const bool plots = FLayout.Plot[0].width() >= 20 && FLayout.Plot[0].height() >= 10;
    // The plots' pixels come whole from their image: no background below.
    for (const QRect &r : plots ? dirty.subtracted(FLayout.Plots) : dirty)
        painter.fillRect(r, palette().window());
    if (!plots)
        return;

    if (dirty.intersects(FLayout.Legend))
        PaintLegend(painter);
    // A new sample alone asks for the plots and nothing around them.
    const bool texts = !dirty.subtracted(FLayout.Plots).isEmpty();
    for (int channel : {0, 1}) {
        const QRect &title = FLayout.Title[std::size_t(channel)];
        const QRect &plot = FLayout.Plot[std::size_t(channel)];
        if (!dirty.intersects(title.united(plot).adjusted(0, 0, 0, FLine)))
            continue;
        PaintPlot(painter, channel, from);
        if (!texts)
            continue;
        painter.setPen(palette().color(QPalette::WindowText));
        const TLabel &name = FTitles[std::size_t(channel)];
        painter.drawStaticText(plot.left() + (plot.width() - name.Width) / 2, title.top(), name.Text);
        const int labelsRight = FLayout.AxisLeft + FLayout.AxisWidth - 6;
        painter.drawStaticText(labelsRight - FUnit.Width, title.top(), FUnit.Text);
        const TPlot &p = FPlots[std::size_t(channel)];
        for (std::size_t i = 0; i < p.Labels.size(); ++i) {
            const int y = plot.top() + RowOf(double(i) * p.Scale.Step / p.Scale.Top, plot.height());
            painter.drawStaticText(labelsRight - p.Labels[i].Width, y - FLine / 2, p.Labels[i].Text);
        }
    }
    const QRect &lowest = FLayout.Plot[1];
    if (dirty.intersects(QRect(lowest.left(), FLayout.TimesTop, lowest.width(), FLine)))
        PaintTimes(painter);
}

void TTrafficGraph::PaintLegend(QPainter &painter) const
{
    const QRect &area = FLayout.Legend;
    const int swatch = LineSwatchWidth;
    const int y = area.center().y();
    int x = area.left();
    const auto text = [&](const TLabel &label) {
        x += 5;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawStaticText(x, area.top(), label.Text);
        x += label.Width + LegendTextSpace - 5;
    };

    painter.fillRect(QRect(x, y - 1, swatch, 2), QColor::fromRgb(ReceivedRgb));
    x += swatch;
    text(FLegendTexts[0]);
    QPen dashed(QColor::fromRgb(SentRgb), 1);
    dashed.setDashPattern({qreal(DashOn), qreal(DashPeriod - DashOn)});
    painter.setPen(dashed);
    painter.drawLine(x, y, x + swatch, y);
    x += swatch;
    text(FLegendTexts[1]);

    const int boxTop = area.top() + 2;
    painter.drawImage(x, boxTop, FHatchSwatch);
    x += FHatchSwatch.width();
    text(FLegendTexts[2]);
    painter.fillRect(QRect(x, boxTop, FHatchSwatch.width(), FHatchSwatch.height()), QColor::fromRgb(OnlineRgb));
    x += FHatchSwatch.width();
    text(FLegendTexts[3]);
}

void TTrafficGraph::PaintTimes(QPainter &painter) const
{
    // Under the lower plot, the first and last labels kept inside its width.
    const QRect &plot = FLayout.Plot[1];
    painter.setPen(palette().color(QPalette::WindowText));
    for (int k = 0; k <= TimeTicks; ++k) {
        const int x = plot.left() + int(k * TimeTickMs * (plot.width() - 1) / Span);
        const TLabel &label = FTimeLabels[std::size_t(k)];
        const int x0 = std::max(plot.left(), std::min(x - label.Width / 2, plot.right() + 1 - label.Width));
        painter.drawStaticText(x0, FLayout.TimesTop, label.Text);
    }
}

void TTrafficGraph::PaintPlot(QPainter &painter, int channel, qint64 from)
{
    const QRect &plot = FLayout.Plot[std::size_t(channel)];
    const int w = plot.width(), h = plot.height();
    if (FPixels.size() != plot.size())
        FPixels = QImage(plot.size(), QImage::Format_RGB32);
    TRaster raster(FPixels);
    const TPlot &p = FPlots[std::size_t(channel)];
    const auto xOf = [&](qint64 t) { return int((t - from) * (w - 1) / Span); };
    const auto yOf = [&](double v) {
        const double share = std::isfinite(v) ? std::clamp(v / p.Scale.Top, 0.0, 1.0) : 0.0;
        return RowOf(share, h);
    };

    const std::deque<TTrafficSample> *samples = FHistory ? &FHistory->Samples(channel) : nullptr;
    const bool any = samples && !samples->empty() && samples->back().Time >= from;
    const auto first = any ? std::lower_bound(samples->begin(), samples->end(), from,
                                              [](const TTrafficSample &s, qint64 t) { return s.Time < t; })
                           : std::deque<TTrafficSample>::const_iterator();

    // The shading, column by column: a state holds from the sample before
    // it up to the sample that saw it.
    FColumns.assign(std::size_t(w), palette().color(QPalette::Base).rgb());
    FHatched.clear();
    if (any) {
        TChannelState runState = Shade(first->State);
        int runStart = xOf(first->Time);
        int previousX = runStart;
        const auto fillRun = [&](int end) {
            end = std::max(runStart, end);
            if (runState.IsConnecting())
                FHatched.emplace_back(runStart, end);
            if (runState.InUse())
                std::fill(FColumns.begin() + runStart, FColumns.begin() + end + 1,
                          runState.IsConnecting() ? ConnectingRgb : OnlineRgb);
        };
        for (auto it = first; it != samples->end(); ++it) {
            const TChannelState state = Shade(it->State);
            if (state != runState) {
                fillRun(previousX);
                runState = state;
                runStart = previousX;
            }
            previousX = xOf(it->Time);
        }
        fillRun(previousX);
    }
    raster.Rows(FColumns);
    for (const auto &[x0, x1] : FHatched)
        raster.Hatch(x0, x1, HatchRgb);

    for (std::size_t i = 1; i + 1 < p.Labels.size(); ++i)
        raster.Row(yOf(double(i) * p.Scale.Step), GridRgb);
    for (int k = 1; k < TimeTicks; ++k)
        raster.Column(int(k * TimeTickMs * (w - 1) / Span), GridRgb);

    if (any) {
        FPoints.clear();
        for (auto it = first; it != samples->end(); ++it)
            FPoints.emplace_back(xOf(it->Time), yOf(it->Received));
        raster.Polyline(FPoints, ReceivedRgb, TRaster::Thick);
        FPoints.clear();
        for (auto it = first; it != samples->end(); ++it)
            FPoints.emplace_back(xOf(it->Time), yOf(it->Sent));
        raster.Polyline(FPoints, SentRgb, TRaster::Dashed);
    }

    raster.Row(0, FrameRgb);
    raster.Row(h - 1, FrameRgb);
    raster.Column(0, FrameRgb);
    raster.Column(w - 1, FrameRgb);
    painter.drawImage(plot.topLeft(), FPixels);
}

} // namespace korval
