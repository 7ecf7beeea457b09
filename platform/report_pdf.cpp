#include "platform/report_pdf.h"

#include "platform/chart_tools.h"
#include "platform/files.h"
#include "platform/strip_chart.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <functional>

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The page is laid out in points (1/72 inch) on A4. Both devices count 72 dots per inch, so a
// font's point size and its metrics mean the same on paper and in a picture.
constexpr double PageWidth = 595.0;
constexpr double PageHeight = 842.0;
constexpr double Margin = 42.0;

QImage chartPicture(const std::string &ctrl)
{
    if (ctrl.empty())
        return {};
    QTemporaryDir dir;
    const std::string path = JoinPath(dir.path().toStdString(), "chart.png");
    if (!dir.isValid() || !SaveStripChartImage(ctrl.c_str(), path))
        return {};
    return QImage(q(path));
}

QFont reportFont(double size, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(size);
    f.setBold(bold);
    // No ligatures: "fi" stays two letters for a reader searching the PDF.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

class Layout {
public:
    Layout(QPainter &p, std::function<void()> newPage) : p(p), newPage(std::move(newPage)) {}

    void need(double height)
    {
        if (y + height <= PageHeight - Margin)
            return;
        newPage();
        y = Margin;
    }
    void text(const QString &s, double size, bool bold = false, double indent = 0.0)
    {
        const QFont f = reportFont(size, bold);
        p.setFont(f);
        const QFontMetricsF fm(f, p.device());
        const QRectF box(Margin + indent, y, PageWidth - 2 * Margin - indent, PageHeight);
        const QRectF used = fm.boundingRect(box, Qt::TextWordWrap, s);
        need(used.height());
        p.setPen(Qt::black);
        p.drawText(QRectF(Margin + indent, y, box.width(), used.height()), Qt::TextWordWrap, s);
        y += used.height() + size * 0.3;
    }
    void lines(const ReportLines &rows, double size)
    {
        const QFont f = reportFont(size);
        const QFontMetricsF fm(f, p.device());
        double labelWidth = 0.0;
        for (const auto &[label, value] : rows)
            labelWidth = std::max(labelWidth, fm.horizontalAdvance(q(label)));
        for (const auto &[label, value] : rows) {
            const double h = fm.height() + 1.5;
            need(h);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QPointF(Margin, y + fm.ascent()), q(label));
            p.drawText(QPointF(Margin + labelWidth + 12, y + fm.ascent()), q(value));
            y += h;
        }
        y += 4;
    }
    void table(const std::vector<std::string> &columns,
               const std::vector<std::vector<ReportCell>> &rows, double size)
    {
        const QFont f = reportFont(size);
        const QFont bold = reportFont(size, true);
        const QFontMetricsF fm(bold, p.device());
        std::vector<double> widths(columns.size(), 0.0);
        for (size_t c = 0; c < columns.size(); ++c) {
            widths[c] = fm.horizontalAdvance(q(columns[c]));
            for (const auto &row : rows)
                if (c < row.size())
                    widths[c] = std::max(widths[c], fm.horizontalAdvance(q(row[c].text)));
            widths[c] += 12;
        }
        const double h = fm.height() + 3;
        auto drawRow = [&](const std::vector<ReportCell> &cells, bool head) {
            need(h);
            double x = Margin;
            for (size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
                const QRectF cell(x, y, widths[c], h);
                if (cells[c].marked)
                    p.fillRect(cell, QColor(0xFF, 0xD0, 0x80));
                p.setPen(QColor(0xC0, 0xC0, 0xC0));
                p.drawRect(cell);
                p.setPen(Qt::black);
                p.setFont(head || cells[c].marked ? bold : f);
                p.drawText(cell.adjusted(4, 0, -4, 0),
                           (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                           q(cells[c].text));
                x += widths[c];
            }
            y += h;
        };
        std::vector<ReportCell> head;
        for (const std::string &c : columns)
            head.push_back({c, false});
        drawRow(head, true);
        for (const auto &row : rows)
            drawRow(row, false);
        y += 6;
    }
    static double pictureHeight(const QImage &image, double maxHeight)
    {
        if (image.isNull())
            return 0.0;
        const double width = PageWidth - 2 * Margin;
        return std::min(maxHeight, width * image.height() / image.width());
    }
    void picture(const QImage &image, double maxHeight)
    {
        if (image.isNull())
            return;
        const double height = pictureHeight(image, maxHeight);
        const double drawnWidth = height * image.width() / image.height();
        need(height);
        p.drawImage(QRectF(Margin, y, drawnWidth, height), image);
        p.setPen(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(Margin, y, drawnWidth, height));
        y += height + 4;
    }
    void legend(double size)
    {
        const QFont f = reportFont(size);
        const QFontMetricsF fm(f, p.device());
        need(fm.height() + 4);
        double x = Margin;
        for (int t = 0; t < StripChart::Traces; ++t) {
            QPen pen(StripChart::traceColor(t), 1.5,
                     StripChart::traceDashed(t) ? Qt::DashLine : Qt::SolidLine);
            p.setPen(pen);
            const double mid = y + fm.height() / 2;
            p.drawLine(QPointF(x, mid), QPointF(x + 18, mid));
            p.setPen(Qt::black);
            p.setFont(f);
            const QString name = QString::fromLatin1(StripChart::traceName(t));
            p.drawText(QPointF(x + 22, y + fm.ascent()), name);
            x += 30 + fm.horizontalAdvance(name);
        }
        y += fm.height() + 8;
    }

    double y = Margin;

private:
    QPainter &p;
    std::function<void()> newPage;
};

// Paints every page; `newPage` starts the next one. Returns the number of pages.
int paintReport(QPainter &p, const ReportDocument &doc, const std::function<void()> &newPage)
{
    int pages = 1;
    Layout l(p, [&] {
        newPage();
        ++pages;
    });
    l.text(q(doc.title), 16, true);
    l.lines(doc.facts, 9.5);
    l.text(q(doc.tableTitle), 11, true);
    l.table(doc.tableColumns, doc.tableRows, 8);
    if (!doc.tableNote.empty())
        l.text(q(doc.tableNote), 7.5);
    for (const auto &[heading, rows] : doc.sections) {
        l.text(q(heading), 11, true);
        l.lines(rows, 9);
    }
    if (!doc.chartCtrl.empty()) {
        const QImage chart = chartPicture(doc.chartCtrl);
        // The heading, the picture and its legend stay on one page.
        l.need(Layout::pictureHeight(chart, 220) + 50);
        l.text(q(doc.chartTitle), 11, true);
        l.picture(chart, 220);
        l.legend(7.5);
    }
    l.text(q(doc.noteTitle), 11, true);
    l.text(q(doc.note.empty() ? std::string("(none)") : doc.note), 9.5);
    return pages;
}

} // namespace

bool WriteReportPdf(const std::string &path, const ReportDocument &doc)
{
    if (!WritableTarget(path))
        return false;
    bool ok = true;
    {
        QPdfWriter writer(q(path));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setResolution(72);
        writer.setTitle(q(doc.title));
        writer.setCreator(QStringLiteral("KestraDuzuv"));
        QPainter p;
        if (!p.begin(&writer))
            return false;
        paintReport(p, doc, [&] { ok = writer.newPage() && ok; });
        ok = p.end() && ok;
    }
    return ok && FileSize(path) > 0;
}

bool WriteReportPageImage(const std::string &path, const ReportDocument &doc, int page, int dpi)
{
    const double scale = dpi / 72.0;
    const QSize size(static_cast<int>(PageWidth * scale), static_cast<int>(PageHeight * scale));
    auto blank = [&] {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835); // 72 dpi: the layout's unit
        image.setDotsPerMeterY(2835);
        image.fill(Qt::white);
        return image;
    };
    std::vector<QImage> images(1, blank());
    QPainter p(&images[0]);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    paintReport(p, doc, [&] {
        p.end();
        images.push_back(blank());
        p.begin(&images.back());
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
    });
    p.end();
    return page >= 0 && page < static_cast<int>(images.size()) && WritableTarget(path) &&
           images[page].save(q(path), "PNG");
}
