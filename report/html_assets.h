// What every HTML page shares: escaping of input texts, the inline style sheet (light and dark
// schemes), the small inline script (table sorting and filtering, an error marker), the page
// head and foot, and the little pieces the pages repeat (rates, bars, class swatches).
#pragma once

#include <string>
#include <string_view>

#include "model.h"

// Appends the text with &, <, >, " and ' written as character references.
void AppendEscaped(std::string &out, std::string_view text);
std::string Escaped(std::string_view text);

// The page's opening up to <body> and its first lines: doctype, charset, title (escaped), the
// error marker script and the style sheet.
std::string PageHead(std::string_view title);
// The script and the closing tags.
std::string PageFoot();

// A rate cell: data-v holds the sortable value (-1 without points), the text the rate as
// tinctor writes it without its leading blanks ("66.7% (2/3)", or "none").
void AppendRateCell(std::string &out, const Counts &counts);
// A bar of the share reached, then the counts and rate.
void AppendBar(std::string &out, const Counts &counts);
// One table row per coverage type of the model: its name, then the bar of counts[type], and
// last the row of the elements as tinctor counts them (label, elements).
void AppendTypeBars(std::string &out, const ReportModel &model, const Counts *counts,
                    const char *label, const Counts &elements);
// The style sheet of the class swatches: the two colours of each class in the colour scheme
// (a colour-table text that is no number from 0 to 255 leaves its swatch empty).
std::string ClassStyle(const ReportModel &model);
// The two colour swatches of a class, then the class's name; with the colour table's texts as
// the swatches' titles when withValues.
void AppendClass(std::string &out, const ReportModel &model, NodeClass nodeClass,
                 bool withValues = false);
// "1 file", "2 files".
std::string Counted(size_t n, const char *noun);
// The page of a jump target's file, or "" for none.
std::string PageOf(int32_t file);
