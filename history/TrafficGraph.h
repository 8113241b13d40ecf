#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QPainter;

namespace korval {

class TLineHistory;

// The received and the sent rate of both channels over the last ten minutes,
// one plot per channel, one point per sample, in cps on a scale of round
// figures that follows the data; the connecting and online spans shaded
// behind the lines. Readable without colour: received is a thick solid line,
// sent a thin dashed one, connecting is hatched, and the legend says so.
//
// Paints only when a sample arrives while the window shows it: samples that
// arrive while it is hidden or minimised cost nothing until it shows again.
// A sample repaints the plots and their scales only: the plots pixel by
// pixel into an image of their own, the texts laid out once. QPainter's
// polylines cost several times the whole repaint, and more the steeper the
// lines (bench_history measures what a repaint costs).
class TTrafficGraph : public QWidget
{
    Q_OBJECT

public:
    explicit TTrafficGraph(QWidget *parent = nullptr);

    // What to draw; not owned, and it must outlive the graph (or be replaced
    // by nullptr first). Nullptr draws empty plots.
    void SetHistory(const TLineHistory *history);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The top of a scale for values up to max, with its step: a round figure
    // (1, 2 or 5 times a power of ten) in at most four steps; 0..1 for
    // nothing or nonsense.
    struct TScale
    {
        double Top = 1;
        double Step = 0.5;
        int Decimals = 1; // what the tick labels need to show the step
    };
    static TScale ScaleFor(double max);

    // The plots' colours (the legend's too), for tests that look at pixels.
    static constexpr QRgb ReceivedRgb = 0xff0046aa;
    static constexpr QRgb SentRgb = 0xffc84600;
    static constexpr QRgb ConnectingRgb = 0xffffeeaa;
    static constexpr QRgb HatchRgb = 0xffd7af3c;
    static constexpr QRgb OnlineRgb = 0xffcdeecd;
    static constexpr QRgb GridRgb = 0xffdedede;
    static constexpr QRgb FrameRgb = 0xff8c8c8c;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct TLabel
    {
        QStaticText Text;
        int Width = 0;
    };
    struct TPlot
    {
        TScale Scale;
        std::vector<TLabel> Labels; // the scale's ticks, bottom up
    };
    struct TLayout
    {
        QRect Legend;
        QRegion Plots; // what a new sample changes
        QRegion Data;  // what a new scale changes too: the plots with their scales
        std::array<QRect, 2> Title;
        std::array<QRect, 2> Plot;
        int AxisLeft = 0;
        int AxisWidth = 0; // the scale labels' column, left of the plots
        int TimesTop = 0;
    };

    void SampleArrived();
    qint64 Newest() const;
    // Scales for the samples from `from` on, and what changed with them.
    enum class TChange { None, Labels, Layout };
    TChange FitScales(qint64 from);
    void Arrange();
    void PrepareTexts();
    TLabel Label(const QString &text) const;
    void PaintLegend(QPainter &painter) const;
    void PaintTimes(QPainter &painter) const;
    void PaintPlot(QPainter &painter, int channel, qint64 from);

    const TLineHistory *FHistory = nullptr;
    std::array<TPlot, 2> FPlots;
    TLayout FLayout;
    bool FArranged = false;
    int FLine = 0; // the font's line height
    std::array<TLabel, 2> FTitles;
    TLabel FUnit;
    std::array<TLabel, 4> FLegendTexts;
    std::vector<TLabel> FTimeLabels;
    QImage FHatchSwatch; // the legend's sample of the connecting shade
    // Reused from paint to paint: a plot's pixels, the colours of its
    // columns, the hatched spans, a line's points.
    QImage FPixels;
    std::vector<QRgb> FColumns;
    std::vector<std::pair<int, int>> FHatched;
    std::vector<QPoint> FPoints;
};

} // namespace korval
