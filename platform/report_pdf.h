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

// Writes the report as PDF (A4, one or two pages). False when the file cannot be written.
bool WriteReportPdf(const std::string &path, const ReportDocument &doc);
// The report's pages as they would be printed, page `page` (0 first) as a PNG at `dpi`.
bool WriteReportPageImage(const std::string &path, const ReportDocument &doc, int page, int dpi);
