// A report of one or two A4 pages written as PDF by the toolkit's own writer: headed facts,
// a table with marked cells, sections of label and value lines, a picture of a strip chart
// with its legend, and a free-text note. No toolkit type crosses this door.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ReportCell {
    std::string text;
    bool marked = false; // drawn highlighted
};

using ReportLines = std::vector<std::pair<std::string, std::string>>; // label, value

struct ReportDocument {
    std::string title;
    ReportLines facts; // under the title
    std::string tableTitle;
    std::vector<std::string> tableColumns;
    std::vector<std::vector<ReportCell>> tableRows;
    std::string tableNote; // under the table: what a mark means
    // Sections of lines after the table, each with its heading.
    std::vector<std::pair<std::string, ReportLines>> sections;
    // The strip chart of a loaded panel, by control name; empty for none.
    std::string chartCtrl;
    std::string chartTitle;
    std::string noteTitle;
    std::string note;
};

// Writes the report as PDF (A4, one or two pages). False when the file cannot be written, with
// the system's reason in `why` ("Permission denied").
bool WriteReportPdf(const std::string &path, const ReportDocument &doc, std::string *why = nullptr);
// The report's pages as they would be printed, page `page` (0 first) as a PNG at `dpi`.
bool WriteReportPageImage(const std::string &path, const ReportDocument &doc, int page, int dpi);

// One thing drawn on a page, in points from the page's top left (A4: 595 x 842).
struct ReportItem {
    int page = 0;
    bool heading = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    std::string text;
};
// Everything the report draws, in the order drawn, with the page it lands on.
std::vector<ReportItem> ReportLayout(const ReportDocument &doc);
