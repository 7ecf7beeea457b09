/*
 * Lays out a report document on A4 in points and renders it as a PDF file, as PNG page images, or
 * only as a list of placed boxes. paintReport walks the document in a fixed order: title, facts,
 * table, sections, chart, note. It draws through a Layout that keeps the current y, starts a new
 * page when a block would pass the bottom margin, and records each drawn box with its page when
 * given a list. The three entry points differ only in the paint device and in what newPage does:
 * start a PDF page, start a fresh image, or nothing.
 */
#include "platform/report_pdf.h"

#include "platform/chart_tools.h"
#include "platform/files.h"
#include "platform/strip_chart.h"

#include <QBuffer>
#include <QFile>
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

// The std::string is read as UTF-8.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The page is laid out in points (1/72 inch) on A4. Both devices count 72 dots per inch, so a
// font's point size and its metrics mean the same on paper and in a picture.
constexpr double PageWidth = 595.0;
constexpr double PageHeight = 842.0;
// The margin is the same on every side, leaving a text column 595 − 84 = 511 pt wide.
constexpr double Margin = 42.0;

// Saves the strip chart named by ctrl as a PNG in a temporary directory and loads it back. An
// empty ctrl, a directory that could not be made, or a failed save gives a null image. The
// directory is removed on return, after the image has been read.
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

// Text at this size or larger that is drawn bold is recorded as a heading.
constexpr double HeadingSize = 11;

// Each draw method measures its block, calls need to break the page if required, draws, records
// the box through note, and then advances y.
class Layout {
public:
    Layout(QPainter &p, std::function<void()> newPage, std::vector<ReportItem> *items)
        : p(p), newPage(std::move(newPage)), items(items)
    {
    }

    // The limit is 842 − 42 = 800: at y 780 a 30-point block moves to a new page, while a 20-point
    // one stays.
    void need(double height)
    {
        if (y + height <= PageHeight - Margin)
            return;
        newPage();
        ++page;
        y = Margin;
    }
    // Measured on the painter's device over the full column, so the height matches what text draws
    // with no indent.
    double textHeight(const QString &s, double size, bool bold = false) const
    {
        const QFontMetricsF fm(reportFont(size, bold), p.device());
        return fm
            .boundingRect(QRectF(Margin, 0, PageWidth - 2 * Margin, PageHeight), Qt::TextWordWrap,
                          s)
            .height();
    }
    void text(const QString &s, double size, bool bold = false, double indent = 0.0)
    {
        const QFont f = reportFont(size, bold);
        p.setFont(f);
        const QFontMetricsF fm(f, p.device());
        const QRectF box(Margin + indent, y, PageWidth - 2 * Margin - indent, PageHeight);
        // The box is a page tall, so the wrapped height is measured without being cut off.
        const QRectF used = fm.boundingRect(box, Qt::TextWordWrap, s);
        need(used.height());
        p.setPen(Qt::black);
        const QRectF drawn(Margin + indent, y, box.width(), used.height());
        p.drawText(drawn, Qt::TextWordWrap, s);
        // The recorded box takes the text's actual width rather than the column's.
        note(drawn.adjusted(0, 0, used.width() - drawn.width(), 0), s, bold && size >= HeadingSize);
        // A gap of 30% of the size follows each block: 3.3 pt after an 11-point heading.
        y += used.height() + size * 0.3;
    }
    // A heading goes to the next page unless `following` (what comes first under it) fits
    // beneath it: a heading alone at a page's foot reads as a section with nothing in it.
    void heading(const QString &s, double following)
    {
        // The added 0.3 × size matches the gap that text leaves after the heading.
        need(textHeight(s, HeadingSize, true) + HeadingSize * 0.3 + following);
        text(s, HeadingSize, true);
    }
    // Label and value lines; a value too long for the page wraps under itself.
    void lines(const ReportLines &rows, double size)
    {
        const QFont f = reportFont(size);
        const QFontMetricsF fm(f, p.device());
        // Values start 12 pt right of the widest label, so every value in the block lines up.
        const double valueLeft = Margin + labelWidth(rows, size) + 12;
        const double valueWidth = PageWidth - Margin - valueLeft;
        for (const auto &[label, value] : rows) {
            const QRectF used = fm.boundingRect(QRectF(valueLeft, 0, valueWidth, PageHeight),
                                                Qt::TextWordWrap, q(value));
            // A row is at least one line high, even for an empty value, plus 1.5 pt.
            const double h = std::max(used.height(), fm.height()) + 1.5;
            need(h);
            p.setFont(f);
            p.setPen(Qt::black);
            // Labels are drawn on one line at the baseline; only values wrap.
            p.drawText(QPointF(Margin, y + fm.ascent()), q(label));
            const QRectF drawn(valueLeft, y, valueWidth, used.height());
            p.drawText(drawn, Qt::TextWordWrap, q(value));
            note(QRectF(Margin, y, fm.horizontalAdvance(q(label)), fm.height()), q(label), false);
            note(QRectF(valueLeft, y, used.width(), used.height()), q(value), false);
            y += h;
        }
        y += 4;
    }
    // The height of the first line of `rows` as `lines` draws it.
    double firstLineHeight(const ReportLines &rows, double size) const
    {
        if (rows.empty())
            return 0.0;
        const QFontMetricsF fm(reportFont(size), p.device());
        const double valueLeft = Margin + labelWidth(rows, size) + 12;
        const QRectF used =
            fm.boundingRect(QRectF(valueLeft, 0, PageWidth - Margin - valueLeft, PageHeight),
                            Qt::TextWordWrap, q(rows.front().second));
        // Uses the same formula as the row height in lines, so a heading kept with its first row
        // measures exactly that row.
        return std::max(used.height(), fm.height()) + 1.5;
    }
    void table(const std::vector<std::string> &columns,
               const std::vector<std::vector<ReportCell>> &rows, double size)
    {
        const QFont f = reportFont(size);
        const QFont bold = reportFont(size, true);
        const QFontMetricsF fm(bold, p.device());
        // Each column is as wide as its widest text, header or cell, measured in bold, plus 12 pt;
        // drawText later insets 4 pt on each side.
        std::vector<double> widths(columns.size(), 0.0);
        for (size_t c = 0; c < columns.size(); ++c) {
            widths[c] = fm.horizontalAdvance(q(columns[c]));
            for (const auto &row : rows)
                if (c < row.size())
                    widths[c] = std::max(widths[c], fm.horizontalAdvance(q(row[c].text)));
            widths[c] += 12;
        }
        // Every row is one line high; cell text is not wrapped.
        const double h = fm.height() + 3;
        auto drawRow = [&](const std::vector<ReportCell> &cells, bool head) {
            need(h);
            double x = Margin;
            // Drawing stops at the shorter of columns and cells, so a short row draws fewer cells
            // and extra cells are not drawn.
            for (size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
                const QRectF cell(x, y, widths[c], h);
                if (cells[c].marked)
                    p.fillRect(cell, QColor(0xFF, 0xD0, 0x80));
                p.setPen(QColor(0xC0, 0xC0, 0xC0));
                p.drawRect(cell);
                p.setPen(Qt::black);
                p.setFont(head || cells[c].marked ? bold : f);
                // The first column is left-aligned and the others right-aligned.
                p.drawText(cell.adjusted(4, 0, -4, 0),
                           (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                           q(cells[c].text));
                x += widths[c];
            }
            // The whole row is recorded as one box with no text; the cell texts themselves are not
            // recorded.
            note(QRectF(Margin, y, x - Margin, h), QString(), false);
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
    // The image is scaled to the column width and capped at maxHeight: a 1000×400 image gives 511
    // × 0.4 = 204.4, and a square one is capped at 220.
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
        // The width follows from the capped height, so the aspect ratio holds and a capped picture
        // is narrower than the column.
        const double drawnWidth = height * image.width() / image.height();
        need(height);
        p.drawImage(QRectF(Margin, y, drawnWidth, height), image);
        p.setPen(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(Margin, y, drawnWidth, height));
        note(QRectF(Margin, y, drawnWidth, height), QString(), false);
        y += height + 4;
    }
    void legend(double size)
    {
        const QFont f = reportFont(size);
        const QFontMetricsF fm(f, p.device());
        need(fm.height() + 4);
        double x = Margin;
        // Every trace goes on one line as a short stroke in its own pen followed by its name; x
        // advances 30 pt plus the name's width.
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
        note(QRectF(Margin, y, x - Margin, fm.height()), QString(), false);
        y += fm.height() + 8;
    }

    // The top of the next block on the current page, in points; need resets it to Margin.
    double y = Margin;

private:
    double labelWidth(const ReportLines &rows, double size) const
    {
        const QFontMetricsF fm(reportFont(size), p.device());
        double width = 0.0;
        for (const auto &[label, value] : rows)
            width = std::max(width, fm.horizontalAdvance(q(label)));
        return width;
    }
    // A box is recorded only when a list was given, tagged with the current page counted from 0.
    void note(const QRectF &r, const QString &s, bool isHeading)
    {
        if (items)
            items->push_back(
                {page, isHeading, r.left(), r.top(), r.right(), r.bottom(), s.toStdString()});
    }

    QPainter &p;
    std::function<void()> newPage;
    std::vector<ReportItem> *items;
    // Counted from 0 and raised by need together with each call to newPage.
    int page = 0;
};

// Paints every page; `newPage` starts the next one. Returns the number of pages.
int paintReport(QPainter &p, const ReportDocument &doc, const std::function<void()> &newPage,
                std::vector<ReportItem> *items = nullptr)
{
    // Starts at 1 because the first page is already open when painting begins.
    int pages = 1;
    Layout l(
        p,
        [&] {
            newPage();
            ++pages;
        },
        items);
    l.text(q(doc.title), 16, true);
    l.lines(doc.facts, 9.5);
    // Keeps the table title with the header row and one body row, each 8-point bold line height
    // plus 3.
    l.heading(q(doc.tableTitle), 2 * (QFontMetricsF(reportFont(8, true)).height() + 3));
    l.table(doc.tableColumns, doc.tableRows, 8);
    if (!doc.tableNote.empty())
        l.text(q(doc.tableNote), 7.5);
    for (const auto &[heading, rows] : doc.sections) {
        // Keeps each heading with its section's first row; an empty section needs no extra room.
        l.heading(q(heading), l.firstLineHeight(rows, 9));
        l.lines(rows, 9);
    }
    if (!doc.chartCtrl.empty()) {
        const QImage chart = chartPicture(doc.chartCtrl);
        // The heading, the picture and its legend stay on one page.
        l.need(Layout::pictureHeight(chart, 220) + 50);
        l.text(q(doc.chartTitle), HeadingSize, true);
        l.picture(chart, 220);
        l.legend(7.5);
    }
    // An empty note is printed as "(none)".
    const QString note = q(doc.note.empty() ? std::string("(none)") : doc.note);
    // The note is drawn as one block: its heading goes with it to the next page when the block
    // does (a page's worth at most).
    l.heading(q(doc.noteTitle), std::min(l.textHeight(note, 9.5), PageHeight - 2 * Margin - 40));
    l.text(note, 9.5);
    return pages;
}

} // namespace

// On failure returns false and, when why is given, stores the reason there; the target file is
// opened only after the whole PDF has been built.
bool WriteReportPdf(const std::string &path, const ReportDocument &doc, std::string *why)
{
    auto fail = [&](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // A refused path reports WriteRefusal's text unchanged.
    if (const std::string refusal = WriteRefusal(path); !refusal.empty())
        return fail(refusal);
    // Drawn into memory first, so the file is written by one call whose error the system names.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    bool ok = true;
    {
        QPdfWriter writer(&pdf);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        // At 72 dpi one device unit is one point, matching the layout's numbers; the page margins
        // are 0 because Layout keeps its own.
        writer.setResolution(72);
        writer.setTitle(q(doc.title));
        writer.setCreator(QStringLiteral("KestraDuzuv"));
        QPainter p;
        if (!p.begin(&writer))
            return fail("the PDF writer could not start");
        // A failed newPage clears ok and it stays cleared, so a single bad page fails the whole
        // write.
        paintReport(p, doc, [&] { ok = writer.newPage() && ok; });
        // The enclosing scope ends the writer before pdf.data() is read below.
        ok = p.end() && ok;
    }
    if (!ok || pdf.data().isEmpty())
        return fail("the PDF writer failed");
    QFile file(q(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString().toStdString());
    // A short write or a failed flush reports Qt's error text; the file is closed before
    // returning.
    if (file.write(pdf.data()) != pdf.data().size() || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.close();
        return fail(reason);
    }
    file.close();
    // Closing can fail too, so the error is checked again after close.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString().toStdString());
    return true;
}

// Paints every page into its own image and saves only page (counted from 0) as PNG; an
// out-of-range page or an unwritable target gives false. At 150 dpi the scale is 2.083 and each
// image is 1239×1754.
bool WriteReportPageImage(const std::string &path, const ReportDocument &doc, int page, int dpi)
{
    const double scale = dpi / 72.0;
    const QSize size(static_cast<int>(PageWidth * scale), static_cast<int>(PageHeight * scale));
    // Each image keeps 72 dots per inch so font metrics are in points, as they are in the PDF; the
    // painter's scale then enlarges the drawing to dpi.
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
    // Ends the painter on the current image and begins on a fresh one; the hint and scale are set
    // again because begin resets them.
    paintReport(p, doc, [&] {
        p.end();
        images.push_back(blank());
        p.begin(&images.back());
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
    });
    p.end();
    // Every page is painted even when only one is requested.
    return page >= 0 && page < static_cast<int>(images.size()) && WritableTarget(path) &&
           images[page].save(q(path), "PNG");
}

// Runs the layout on a single unscaled image only to collect the drawn boxes; later pages are
// drawn over the same image, which is then discarded.
std::vector<ReportItem> ReportLayout(const ReportDocument &doc)
{
    // The image is never filled or saved, since only the recorded boxes are kept.
    QImage image(static_cast<int>(PageWidth), static_cast<int>(PageHeight), QImage::Format_RGB32);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    std::vector<ReportItem> items;
    QPainter p(&image);
    paintReport(
        p, doc, [] {}, &items);
    return items;
}
