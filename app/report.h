// The commissioning report: what the sensor holds and how it performs at this moment, as a PDF
// of one or two pages, from the report window.
#pragma once

#include "app/callbacks.h"
#include "platform/report_pdf.h"

#include <string>

KESTRA_CTRL_CALLBACK(CBF_MenuReport);
KESTRA_CTRL_CALLBACK(CBF_TextReportNote);
KESTRA_CTRL_CALLBACK(CBF_ButtonReportWrite);
KESTRA_CTRL_CALLBACK(CBF_DispReportStatus);

// The report now: date and time, link, identification, the words of the editor, RAM and EEPROM
// (CompareSources as last read; RAM from the last parameter read when it was not), the teach
// assessment, the strip chart and the link diagnostics, and `note`.
ReportDocument CommissioningReport(const std::string &note);
// "KESTRA_SIM_V1.0_SN_000001_2026-12-17_1403.pdf" from the identification and the date.
std::string ProposedReportName();
// Reads the sensor's RAM and EEPROM when the link is idle, then writes the report with the
// note of the report window to `path`; the window's status line says where and how long it
// took. False (and an "ATTENTION!" box) when the file cannot be written.
bool WriteCommissioningReport(const std::string &path);
